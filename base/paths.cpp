#include "base/paths.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "base/platform/known_folders.hpp"
#include "base/private_folders.hpp"
#include "base/utf8.hpp"

namespace zelt::base {
namespace fs = std::filesystem;

namespace {

constexpr const char* kDataDirVariable = "ZELT_DATA_DIR";
constexpr const char* kLegacyNames[] = {"pelora-zelt", "zeltv0"};

struct OverrideCell {
  std::mutex mu;
  std::optional<fs::path> folder;  // guarded by mu
};

OverrideCell& override_cell() {
  static OverrideCell* cell = new OverrideCell();  // never destroyed: threads may log during exit
  return *cell;
}

std::optional<std::string> override_value() {
  if (auto folder = data_dir_override()) return folder->string();
  const char* raw = std::getenv(kDataDirVariable);
  if (raw == nullptr) return std::nullopt;
  std::string_view value(raw);
  if (!is_valid_utf8(value)) return std::nullopt;
  std::string_view trimmed = trim_unicode_space(value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

fs::path base_folder() { return platform::local_app_data_dir().value_or(fs::path(".")); }

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// The attributes of `p` (following links) can be read: something is there.
bool exists_readable(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

}  // namespace

void set_data_dir_override(std::optional<fs::path> folder) {
  auto& cell = override_cell();
  std::lock_guard lock(cell.mu);
  cell.folder = std::move(folder);
}

std::optional<fs::path> data_dir_override() {
  auto& cell = override_cell();
  std::lock_guard lock(cell.mu);
  return cell.folder;
}

bool data_dir_overridden() { return override_value().has_value(); }

fs::path data_dir() {
  if (auto v = override_value()) return fs::path(*v);
  return base_folder() / "zelt";
}

fs::path data_path(const fs::path& relative) { return data_dir() / relative; }

fs::path logs_dir() { return data_dir() / "logs"; }

fs::path ai_config_path() { return data_dir() / "ai" / "config.json"; }

Result<void> ensure_data_dir() {
  migrate_legacy_data_dir();
  return create_private_folders(data_dir());
}

std::vector<fs::path> legacy_data_dirs() {
  std::vector<fs::path> out;
  if (data_dir_overridden()) return out;
  fs::path base = base_folder();
  for (const char* name : kLegacyNames) {
    fs::path p = base / name;
    if (is_folder(p)) out.push_back(std::move(p));
  }
  return out;
}

std::vector<fs::path> legacy_data_paths(std::string_view relative) {
  std::vector<fs::path> out;
  if (data_dir_overridden()) return out;
  std::size_t skip = relative.find_first_not_of("/\\");
  std::string_view rest = skip == std::string_view::npos ? std::string_view() : relative.substr(skip);
  fs::path base = base_folder();
  for (const char* name : kLegacyNames) out.push_back(base / name / fs::path(rest));
  return out;
}

Result<void> merge_missing_files(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  ZELT_TRY(create_private_folders(destination));

  fs::directory_iterator it(source, ec);
  if (ec) return std::unexpected(Error(ec.message()));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    fs::path target = destination / entry.path().filename();
    bool is_dir = entry.is_directory(ec) && !entry.is_symlink(ec);
    if (ec) return std::unexpected(Error(ec.message()));
    if (is_dir) {
      ZELT_TRY(merge_missing_files(entry.path(), target));
      continue;
    }
    if (exists_readable(target)) continue;
    ZELT_TRY(create_private_folders(target.parent_path()));
    fs::copy_file(entry.path(), target, ec);
    if (ec) return std::unexpected(Error(ec.message()));
  }
  if (ec) return std::unexpected(Error(ec.message()));
  return {};
}

void migrate_legacy_data_dir() {
  if (is_file(ai_config_path())) return;
  std::vector<fs::path> legacy = legacy_data_dirs();
  if (legacy.empty()) return;
  // Only the first legacy folder is ever merged: the newer installation's data wins and an older
  // one is not mixed in even when the newer one holds nothing.
  const fs::path& from = legacy.front();
  fs::path to = data_dir();
  if (auto r = merge_missing_files(from, to); r) {
    push_log_ring("INFO", "paths", fmt::format("已从 {} 合并数据到 {}", from.string(), to.string()));
  } else {
    push_log_ring("INFO", "paths",
                  fmt::format("从 {} 迁移到 {} 失败: {}", from.string(), to.string(),
                              r.error().message));
  }
}

void migrate_legacy_config() {
  migrate_legacy_data_dir();
  fs::path target = ai_config_path();
  if (is_file(target)) return;
  for (const fs::path& folder : legacy_data_dirs()) {
    fs::path legacy_file = folder / "ai" / "config.json";
    if (!is_file(legacy_file)) continue;
    std::error_code ec;
    (void)create_private_folders(target.parent_path());
    fs::copy_file(legacy_file, target, ec);
    if (!ec)
      push_log_ring("INFO", "paths", fmt::format("已从 {} 迁移配置到 {}", legacy_file.string(),
                                                 target.string()));
    return;
  }
}

}  // namespace zelt::base
