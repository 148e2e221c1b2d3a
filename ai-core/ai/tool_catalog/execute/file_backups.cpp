#include "ai/tool_catalog/execute/file_backups.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <system_error>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "ai/config/folder_authorisation.hpp"
#include "base/atomic_write.hpp"
#include "base/path_names.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::tools {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFileBackupsLog = "ai.backup";

fs::path agent_folder(const fs::path& root) { return root / ".zelt-agent"; }
fs::path backups_folder(const fs::path& root) { return agent_folder(root) / "backups"; }

// `file` relative to `root` when it lies strictly below it (canonical forms, whole components).
std::optional<fs::path> relative_below(const fs::path& root, const fs::path& file) {
  const fs::path canon_root = config::canonicalize_allowing_missing(root);
  const fs::path canon_file = config::canonicalize_allowing_missing(file);
  if (canon_file == canon_root || !base::is_inside_root(canon_file, canon_root)) return std::nullopt;
  return canon_file.lexically_relative(canon_root);
}

std::string utc_stamp(const base::WallClock& clock) {
  const base::WallTime now = clock ? clock() : std::chrono::system_clock::now();
  return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", fmt::gmtime(std::chrono::system_clock::to_time_t(now)));
}

std::string errno_text() { return std::strerror(errno); }

// Appends `bytes` at the end of `path`, creating it when missing. On a failed write the file is
// cut back to its earlier size when `keep_whole` is set.
std::expected<void, std::string> append_bytes(const fs::path& path, std::string_view bytes, std::string_view open_failed,
                                              std::string_view write_failed, bool keep_whole) {
  std::error_code ec;
  const auto before = fs::exists(path, ec) ? fs::file_size(path, ec) : 0;
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (f == nullptr) return std::unexpected(fmt::format(fmt::runtime(open_failed), errno_text()));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const std::string write_error = written ? std::string() : errno_text();
  const bool closed = std::fclose(f) == 0;
  if (written && closed) return {};
  if (keep_whole) fs::resize_file(path, before, ec);
  return std::unexpected(fmt::format(fmt::runtime(write_failed), written ? errno_text() : write_error));
}

enum class Writer { Patch, Overwrite, Append };

WriteResult write_with(Writer writer, const fs::path& path, std::string_view text,
                       const std::optional<fs::path>& project_root, const ChangeNote& note) {
  std::error_code ec;
  const bool existed = fs::is_regular_file(path, ec);
  std::optional<std::uint64_t> bytes_before;
  if (existed) {
    const auto size = fs::file_size(path, ec);
    if (!ec) bytes_before = size;
  }
  const std::string action = writer == Writer::Patch       ? "patch"
                             : !existed                    ? "create"
                             : writer == Writer::Overwrite ? "overwrite"
                                                           : "append";
  std::optional<fs::path> relative;
  if (project_root) relative = relative_below(*project_root, path);

  std::optional<std::string> backup;
  if (relative && should_backup(*project_root, action, note.replacements)) {
    auto copied = copy_to_backups(*project_root, path);
    if (!copied) return std::unexpected(std::move(copied).error());
    backup = std::move(*copied);
  }

  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(fmt::format("创建目录失败: {}", ec.message()));
  }

  std::optional<std::uint64_t> bytes_after;
  if (writer == Writer::Append) {
    if (auto appended = append_bytes(path, text, "打开失败: {}", "追加失败: {}", false); !appended)
      return std::unexpected(std::move(appended).error());
    const auto size = fs::file_size(path, ec);
    if (!ec) bytes_after = size;
  } else {
    if (auto written = base::atomic_write(path, text); !written) return std::unexpected(written.error().message);
    bytes_after = text.size();
  }

  WriteDone done;
  if (relative) {
    ChangeRecord record{.ts = utc_stamp(note.clock),
                        .actor = change_actor(),
                        .tool = note.tool,
                        .path = relative->string(),
                        .action = action,
                        .summary = note.summary,
                        .bytes_before = bytes_before,
                        .bytes_after = bytes_after,
                        .backup_path = backup};
    if (auto appended = append_change_record(*project_root, record); !appended) {
      log::warn(kFileBackupsLog, fmt::format("变更记录写入失败（文件已写入）: {}: {}", record.path, appended.error()));
      done.change_log_error = std::move(appended).error();
    }
  }
  return done;
}

// A backup path as the user gave it: blanks around it and every leading "./" dropped; absolute
// paths and ".." components refused.
std::expected<fs::path, std::string> clean_backup_rel(std::string_view rel) {
  std::string_view text = base::trim_unicode_space(rel);
  while (text.starts_with("./")) {
    text.remove_prefix(2);
    while (text.starts_with('/')) text.remove_prefix(1);
  }
  const fs::path path{std::string(text)};
  const bool climbs = std::any_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
  if (path.is_absolute() || climbs)
    return std::unexpected(fmt::format("备份路径必须是 backups 内的相对路径，不能是绝对路径或含 `..`: {}", text));
  return path;
}

std::string missing_backup_text(const fs::path& rel) {
  return fmt::format("备份不存在: .zelt-agent/{}/{}", "backups", rel.string());
}


// Counts below `folder`, which exists; `visited` holds the canonical folders counted so far.
std::expected<std::uint64_t, std::string> count_files_below(const fs::path& folder, std::set<fs::path>& visited) {
  std::error_code error;
  auto canonical = fs::canonical(folder, error);
  if (!error && !visited.insert(std::move(canonical)).second) return 0;
  fs::directory_iterator it(folder, error);
  if (error) return std::unexpected(error.message());
  std::uint64_t count = 0;
  for (fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) return std::unexpected(error.message());
    const bool is_folder = it->is_directory(error);  // follows a link to its target
    if (error) {
      // A dangling link names nothing to follow: it counts as a file.
      if (!it->is_symlink()) return std::unexpected(error.message());
      error.clear();
    }
    if (!is_folder) {
      ++count;
      continue;
    }
    auto below = count_files_below(it->path(), visited);
    if (!below) return below;
    count += *below;
  }
  if (error) return std::unexpected(error.message());
  return count;
}

}  // namespace

WriteResult write_patch(const fs::path& path, std::string_view text, const std::optional<fs::path>& project_root,
                        const ChangeNote& note) {
  return write_with(Writer::Patch, path, text, project_root, note);
}

WriteResult write_overwrite(const fs::path& path, std::string_view text, const std::optional<fs::path>& project_root,
                            const ChangeNote& note) {
  return write_with(Writer::Overwrite, path, text, project_root, note);
}

WriteResult write_append(const fs::path& path, std::string_view text, const std::optional<fs::path>& project_root,
                         const ChangeNote& note) {
  return write_with(Writer::Append, path, text, project_root, note);
}

bool should_backup(const fs::path& root, std::string_view action, std::size_t replacements) {
  if (action == "overwrite") return true;
  if (action != "patch") return false;
  if (replacements > 1) return true;
  std::error_code ec;
  return !fs::exists(fs::symlink_status(root / ".git", ec));
}

std::expected<std::optional<std::string>, std::string> copy_to_backups(const fs::path& root, const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  const auto relative = relative_below(root, file);
  if (!relative) return std::nullopt;
  const fs::path backup = backups_folder(root) / *relative;
  fs::create_directories(backup.parent_path(), ec);
  if (ec) return std::unexpected(fmt::format("创建备份目录失败: {}", ec.message()));
  fs::copy_file(file, backup, fs::copy_options::overwrite_existing, ec);
  if (ec) return std::unexpected(fmt::format("备份失败: {}", ec.message()));
  const std::string backup_rel = (fs::path(".zelt-agent") / "backups" / *relative).string();
  log::info(kFileBackupsLog, fmt::format("已备份 {} → {}", relative->string(), backup_rel));
  return backup_rel;
}

std::expected<void, std::string> append_change_record(const fs::path& root, const ChangeRecord& record) {
  return append_change_lines(root, record::to_text_compact(record) + "\n");
}

std::expected<void, std::string> append_change_lines(const fs::path& root, std::string_view lines) {
  std::error_code ec;
  fs::create_directories(agent_folder(root), ec);
  if (ec) return std::unexpected(fmt::format("创建目录失败: {}", ec.message()));
  return append_bytes(root / kChangeLogFile, lines, "写入 changes.jsonl 失败: {}", "写入 changes.jsonl 失败: {}", true);
}

std::expected<std::vector<BackupEntry>, std::string> list_backups(const fs::path& root) {
  const fs::path folder = backups_folder(root);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::vector<BackupEntry>{};
  std::vector<BackupEntry> entries;
  fs::recursive_directory_iterator it(folder, ec);
  if (ec) return std::unexpected(fmt::format("读取备份目录失败: {}", ec.message()));
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(fmt::format("读取备份目录失败: {}", ec.message()));
    const bool is_file = it->is_regular_file(ec);
    if (ec) return std::unexpected(ec.message());
    if (!is_file) continue;
    const auto size = it->file_size(ec);
    if (ec) return std::unexpected(ec.message());
    const std::string rel = it->path().lexically_relative(folder).string();
    entries.push_back(BackupEntry{rel, fmt::format("{}/{}", "backups", rel), size});
  }
  if (ec) return std::unexpected(fmt::format("读取备份目录失败: {}", ec.message()));
  std::sort(entries.begin(), entries.end(), [](const BackupEntry& a, const BackupEntry& b) { return a.rel < b.rel; });
  return entries;
}

std::expected<std::string, std::string> restore_backup(const fs::path& root, std::string_view rel) {
  const auto cleaned = clean_backup_rel(rel);
  if (!cleaned) return std::unexpected(cleaned.error());
  const fs::path backup = backups_folder(root) / *cleaned;
  std::error_code ec;
  if (!fs::is_regular_file(backup, ec)) return std::unexpected(missing_backup_text(*cleaned));
  const fs::path target = root / *cleaned;
  // A folder of the path that links out of the project must not carry the copy elsewhere.
  if (!base::is_inside_root_on_disk(target, root))
    return std::unexpected(fmt::format("恢复目标不在项目内（路径经过指向项目外的链接）: {}", cleaned->string()));
  fs::create_directories(target.parent_path(), ec);
  if (ec) return std::unexpected(fmt::format("创建目录失败: {}", ec.message()));
  fs::copy_file(backup, target, fs::copy_options::overwrite_existing, ec);
  if (ec) return std::unexpected(fmt::format("恢复失败: {}", ec.message()));
  log::info(kFileBackupsLog, fmt::format("已从备份恢复 {}", cleaned->string()));
  return fmt::format("已从备份恢复: {}", cleaned->string());
}

std::expected<std::size_t, std::string> clear_backups(const fs::path& root, const std::optional<std::string>& rel,
                                                      bool all) {
  const fs::path folder = backups_folder(root);
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(folder, ec))) return std::size_t{0};
  if (all) {
    std::size_t count = 0;
    fs::recursive_directory_iterator it(folder, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file(ec)) ++count;
    }
    if (ec) return std::unexpected(fmt::format("读取备份目录失败: {}", ec.message()));
    fs::remove_all(folder, ec);
    if (ec) return std::unexpected(fmt::format("清理备份目录失败: {}", ec.message()));
    log::info(kFileBackupsLog, fmt::format("已清理全部备份 ({} 个文件)", count));
    return count;
  }
  if (!rel) return std::unexpected("请指定 path（单个文件）或 all=true（全部清理）");
  const auto cleaned = clean_backup_rel(*rel);
  if (!cleaned) return std::unexpected(cleaned.error());
  const fs::path backup = folder / *cleaned;
  if (!fs::is_regular_file(backup, ec)) return std::unexpected(missing_backup_text(*cleaned));
  fs::remove(backup, ec);
  if (ec) return std::unexpected(fmt::format("删除备份失败: {}", ec.message()));
  // Emptied folders go, from the backup's own folder upwards, never the backups folder itself.
  for (fs::path dir = backup.parent_path(); dir != folder && base::is_inside_root(dir, folder);
       dir = dir.parent_path()) {
    if (!fs::is_empty(dir, ec) || ec) break;
    fs::remove(dir, ec);
    if (ec) break;
  }
  log::info(kFileBackupsLog, fmt::format("已清理备份: {}", cleaned->string()));
  return std::size_t{1};
}

std::string project_relative_text(const fs::path& root, const fs::path& path) {
  if (auto relative = relative_below(root, path)) return relative->string();
  return path.string();
}

std::string change_actor() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.stem().empty()) return "ai";
  return exe.stem().string();
}

std::expected<std::uint64_t, std::string> count_files_recursive(const std::filesystem::path& folder) {
  std::error_code error;
  const auto status = fs::status(folder, error);
  if (error || !fs::exists(status)) return 0;
  std::set<fs::path> visited;
  return count_files_below(folder, visited);
}

}  // namespace zelt::tools
