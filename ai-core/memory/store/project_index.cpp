#include "memory/store/project_index.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <system_error>

#include <fmt/format.h>

#include "base/file_bytes.hpp"
#include "base/hash.hpp"
#include "base/text_case.hpp"
#include "base/text_decoding.hpp"
#include "base/text_lines.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "memory-store/chunks.hpp"
#include "memory/store/memory_operations.hpp"

namespace zelt::memory {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxDepth = 65;
constexpr std::size_t kMaxSamples = 50;
constexpr std::size_t kChunkLines = 40;

constexpr std::array<std::string_view, 31> kTextExtensions{
    "rs",  "toml", "md", "txt", "json", "yaml", "yml", "py",    "js", "ts",   "tsx", "jsx", "html", "css", "sql", "ipynb",
    "sh",  "bash", "c",  "cpp", "h",    "hpp",  "go",  "java",  "kt", "swift", "xml", "csv", "ini",  "cfg", "env"};
constexpr std::array<std::string_view, 7> kPassedOverFolders{".git",   ".cargo", ".zeltv0",     "dist",
                                                             "build", "target", "node_modules"};

// The path as samples and chunks name it: relative to the project when it lies inside it.
std::string index_path_text(const fs::path& project, const fs::path& path) {
  const fs::path relative = path.lexically_relative(project);
  if (!relative.empty() && *relative.begin() != "..") return relative.string();
  return path.string();
}

bool has_text_extension(const fs::path& path) {
  const std::string extension = path.extension().string();
  if (extension.size() < 2 || !base::is_valid_utf8(extension)) return false;
  const std::string lower = base::ascii_lower(std::string_view(extension).substr(1));
  return std::find(kTextExtensions.begin(), kTextExtensions.end(), lower) != kTextExtensions.end();
}

void index_file(const fs::path& project, const fs::path& path, const IndexLimits& limits, IndexWalk& walk) {
  ProjectIndexStats& stats = walk.stats;
  const std::string name = index_path_text(project, path);
  ++stats.text_files;
  if (stats.files >= limits.max_files) {
    stats.limit_reached = true;
    record_index_skip(stats, name, "over_file_limit", 0);
    return;
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    record_index_skip(stats, name, "read_error", 0);
    return;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > limits.max_file_bytes) {
    record_index_skip(stats, name, "too_large", size);
    return;
  }
  const auto bytes = base::read_file_bytes(path);
  if (!bytes || !*bytes) {
    record_index_skip(stats, name, "read_error", size);
    return;
  }
  const std::string text = base::decode_text_auto(**bytes).text;
  const auto lines = base::split_text_lines(text);
  const std::string project_id = memory_store::path_key_string(project);
  std::size_t made = 0;
  for (std::size_t start = 0; start < lines.size(); start += kChunkLines) {
    const std::size_t end = std::min(start + kChunkLines, lines.size());
    std::string content;
    for (std::size_t i = start; i < end; ++i) {
      if (i > start) content += '\n';
      content.append(lines[i]);
    }
    if (base::is_unicode_blank(content)) continue;
    memory_store::ChunkUpsert chunk;
    chunk.project_id = project_id;
    chunk.path = name;
    chunk.line_start = start + 1;
    chunk.line_end = end;
    chunk.mtime = st.st_mtim.tv_sec > 0 ? static_cast<std::uint64_t>(st.st_mtim.tv_sec) : 0;
    chunk.content_hash = fmt::format("{:x}", base::text_hash_key(content));
    chunk.content = std::move(content);
    walk.chunks.push_back(std::move(chunk));
    ++made;
  }
  if (made == 0) {
    record_index_skip(stats, name, "empty", size);
    return;
  }
  stats.chunks += made;
  ++stats.files;
}

}  // namespace

IndexLimits index_limits(std::size_t max_files, std::uint64_t max_file_bytes) {
  constexpr std::uint64_t kDefaultBytes = 256 * 1024;
  constexpr std::uint64_t kMostBytes = 16 * 1024 * 1024;
  return {max_files == 0 ? 1000 : std::min<std::size_t>(max_files, 20000),
          max_file_bytes == 0 ? kDefaultBytes : std::min(max_file_bytes, kMostBytes)};
}

void record_index_skip(ProjectIndexStats& stats, std::string path, std::string_view reason, std::uint64_t size) {
  ++stats.skipped;
  ++stats.skip_reasons[std::string(reason)];
  if (stats.skipped_examples.size() < kMaxSamples)
    stats.skipped_examples.push_back({std::move(path), std::string(reason), size});
}

Result<void> collect_index_chunks(const fs::path& project, const fs::path& folder, std::size_t depth,
                                  const IndexLimits& limits, IndexWalk& walk) {
  if (depth >= kMaxDepth) {
    record_index_skip(walk.stats, index_path_text(project, folder), "depth_limit", 0);
    return {};
  }
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  const auto listing_error = [&] {
    return std::unexpected(Error(fmt::format("{}: {}", folder.string(), ec.message())));
  };
  if (ec) return listing_error();
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return listing_error();
    const fs::directory_entry& entry = *it;
    const std::string name = entry.path().filename().string();
    if (name.starts_with('.') && name != ".env") continue;
    // The entry's own status: a link is never followed, whatever it points at.
    const fs::file_status status = entry.symlink_status(ec);
    if (ec) return listing_error();
    if (fs::is_symlink(status)) {
      record_index_skip(walk.stats, index_path_text(project, entry.path()), "symlink", 0);
    } else if (fs::is_directory(status)) {
      if (std::find(kPassedOverFolders.begin(), kPassedOverFolders.end(), name) != kPassedOverFolders.end()) continue;
      ZELT_TRY(collect_index_chunks(project, entry.path(), depth + 1, limits, walk));
    } else if (!has_text_extension(entry.path())) {
      record_index_skip(walk.stats, index_path_text(project, entry.path()), "non_text", 0);
    } else {
      index_file(project, entry.path(), limits, walk);
    }
  }
  if (ec) return listing_error();
  return {};
}

Result<ProjectIndexStats> index_project_chunks(const MemoryBackend& backend, const fs::path& project,
                                               std::size_t max_files, std::uint64_t max_file_bytes) {
  const std::string project_id = memory_store::path_key_string(project);
  IndexWalk walk;
  ZELT_TRY(collect_index_chunks(project, project, 0, index_limits(max_files, max_file_bytes), walk));
  ZELT_TRY(memory_clear_project(backend, project_id));
  ZELT_TRY(memory_upsert_chunks_batch(backend, walk.chunks));
  const ProjectIndexStats& stats = walk.stats;
  // The summary is a note for later readers; the chunks are stored already, so its failure is not
  // the run's.
  (void)memory_set_meta(backend, "last_index:" + project_id,
                        fmt::format("files={} chunks={} skipped={} limit_reached={} at={}", stats.files, stats.chunks,
                                    stats.skipped, stats.limit_reached, base::unix_now_secs()));
  return std::move(walk.stats);
}

Result<ProjectIndexStats> index_project_chunks(const fs::path& project, std::size_t max_files,
                                               std::uint64_t max_file_bytes) {
  const MemoryBackend backend = ZELT_TRY(memory_backend_from_config());
  return index_project_chunks(backend, project, max_files, max_file_bytes);
}

}  // namespace zelt::memory
