#include "ai/tool_verify/artifact_freshness.hpp"

#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ai/tool_verify/write_level.hpp"

namespace zelt::verify {
namespace {

namespace fs = std::filesystem;

fs::path resolve(std::string_view root, std::string_view path) {
  fs::path p(path);
  if (p.is_absolute() || root.empty()) return p;
  return fs::path(root) / p;
}

bool starts_with_components(const fs::path& path, const fs::path& prefix) {
  const auto a = path.lexically_normal();
  const auto b = prefix.lexically_normal();
  auto p = a.begin();
  for (auto q = b.begin(); q != b.end(); ++q, ++p) {
    if (q->empty()) continue;  // the empty last component of a trailing separator
    if (p == a.end() || *p != *q) return false;
  }
  return true;
}

void offer(std::optional<fs::file_time_type>& newest, fs::file_time_type time) {
  if (!newest || *newest < time) newest = time;
}

}  // namespace

std::optional<fs::file_time_type> newest_modification_time(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec) return std::nullopt;
  if (fs::is_regular_file(status)) {
    const auto time = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return time;
  }
  if (!fs::is_directory(status)) return std::nullopt;
  std::optional<fs::file_time_type> newest;
  std::vector<std::pair<fs::path, std::size_t>> stack{{path, 0}};
  std::size_t examined = 0;
  while (!stack.empty()) {
    auto [folder, depth] = std::move(stack.back());
    stack.pop_back();
    if (depth > kArtifactWalkDepth) continue;
    fs::directory_iterator it(folder, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (examined >= kArtifactWalkEntries) return newest;
      ++examined;
      const auto& entry = *it;
      std::error_code entry_ec;
      if (entry.is_symlink(entry_ec)) continue;
      if (entry.is_directory(entry_ec)) {
        stack.emplace_back(entry.path(), depth + 1);
      } else if (entry.is_regular_file(entry_ec)) {
        const auto time = entry.last_write_time(entry_ec);
        if (!entry_ec) offer(newest, time);
      }
    }
  }
  return newest;
}

std::optional<std::string> check_artifact_freshness(std::string_view root, std::span<const std::string> artifact_paths,
                                                    std::span<const std::string> written_files) {
  std::vector<fs::path> artifacts;
  for (const auto& a : artifact_paths) artifacts.push_back(resolve(root, a));
  std::optional<fs::file_time_type> latest_write;
  for (const auto& written : written_files) {
    if (classify_written_file_kind(written, TestCommand::Absent) < WriteLevel::Config) continue;
    const auto resolved = resolve(root, written);
    bool inside_artifact = false;
    for (const auto& a : artifacts) inside_artifact = inside_artifact || starts_with_components(resolved, a);
    if (inside_artifact) continue;
    if (const auto time = newest_modification_time(resolved)) offer(latest_write, *time);
  }
  if (!latest_write) return std::nullopt;
  std::vector<std::string_view> missing;
  std::vector<std::string_view> stale;
  for (std::size_t i = 0; i < artifacts.size(); ++i) {
    const auto time = newest_modification_time(artifacts[i]);
    if (!time) {
      missing.push_back(artifact_paths[i]);
    } else if (*time < *latest_write) {
      stale.push_back(artifact_paths[i]);
    }
  }
  if (!missing.empty())
    return fmt::format("构建/打包产物不存在或为空：{}（命令可能没有真正产出）", fmt::join(missing, ", "));
  if (!stale.empty())
    return fmt::format("构建/打包产物早于本轮最后一次写入：{}（可能是旧产物；请重新构建或核对输出路径）",
                       fmt::join(stale, ", "));
  return std::nullopt;
}

}  // namespace zelt::verify
