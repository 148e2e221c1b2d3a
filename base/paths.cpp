#include "base/paths.hpp"

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <utility>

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
  std::atomic<std::uint64_t> generation{0};  // bumped under mu with every change of folder
};

OverrideCell& override_cell() {
  static OverrideCell* cell = new OverrideCell();  // never destroyed: threads may log during exit
  return *cell;
}

// ZELT_DATA_DIR's value as it counts (valid UTF-8, trimmed, not blank), from its raw value.
std::optional<std::string> variable_value(const char* raw) {
  if (raw == nullptr) return std::nullopt;
  std::string_view value(raw);
  if (!is_valid_utf8(value)) return std::nullopt;
  std::string_view trimmed = trim_unicode_space(value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> override_value() {
  if (auto folder = data_dir_override()) return folder->string();
  return variable_value(std::getenv(kDataDirVariable));
}

fs::path base_folder() { return platform::local_app_data_dir().value_or(fs::path(".")); }

// The variables the data directory is resolved from, in the order they count: ZELT_DATA_DIR,
// then those of the local application-data folder. Never destroyed, like the cell below: a
// thread that logs while the process exits still resolves the log's path.
const std::vector<const char*>& resolving_variables() {
  static const auto* names = [] {
    auto* out = new std::vector<const char*>{kDataDirVariable};
    for (const char* name : platform::local_app_data_variables()) out->push_back(name);
    return out;
  }();
  return *names;
}

bool same_value(const std::optional<std::string>& kept, const char* raw) {
  return raw == nullptr ? !kept.has_value() : kept.has_value() && *kept == raw;
}

// The data directory as last resolved, with what it was resolved from: the override's generation
// and the raw values of the resolving variables. Asked for by every file operation and log line
// (a path joined from its parts, a few thousand instructions, and a search of the environment
// for each variable), it is resolved again only when one of those that decided it changed, and
// the fixed paths under it are kept with it.
struct ResolvedDataDir {
  std::mutex mu;
  // All guarded by mu.
  bool resolved = false;
  std::uint64_t override_generation = 0;
  std::vector<std::optional<std::string>> variables;  // in the order of resolving_variables()
  // How many of `variables` decided `dir`: none under the override, only ZELT_DATA_DIR when it
  // counts, else all of them.
  std::size_t variables_used = 0;
  fs::path dir;
  std::vector<std::pair<std::string, fs::path>> fixed;  // fixed_data_path's answers under dir
};

ResolvedDataDir& resolved_cell() {
  static auto* cell = new ResolvedDataDir();  // never destroyed: threads may log during exit
  return *cell;
}

// Brings `cell` up to date; requires its lock. What it is resolved from is read before the
// resolving, so a change meanwhile shows as a difference on the next call.
void refresh(ResolvedDataDir& cell) {
  const auto& names = resolving_variables();
  const std::uint64_t generation = override_cell().generation.load(std::memory_order_acquire);
  bool current = cell.resolved && cell.override_generation == generation;
  for (std::size_t i = 0; current && i < cell.variables_used; ++i)
    current = same_value(cell.variables[i], std::getenv(names[i]));
  if (current) return;
  cell.override_generation = generation;
  cell.variables.clear();
  for (const char* name : names) {
    const char* raw = std::getenv(name);
    cell.variables.push_back(raw != nullptr ? std::optional<std::string>(raw) : std::nullopt);
  }
  if (auto folder = data_dir_override()) {
    cell.dir = std::move(*folder);
    cell.variables_used = 0;
  } else if (auto value = variable_value(cell.variables[0] ? cell.variables[0]->c_str() : nullptr)) {
    cell.dir = fs::path(*value);
    cell.variables_used = 1;
  } else {
    cell.dir = base_folder() / "zelt";
    cell.variables_used = names.size();
  }
  cell.fixed.clear();
  cell.resolved = true;
}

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
  cell.generation.fetch_add(1, std::memory_order_release);
}

std::optional<fs::path> data_dir_override() {
  auto& cell = override_cell();
  std::lock_guard lock(cell.mu);
  return cell.folder;
}

bool data_dir_overridden() { return override_value().has_value(); }

fs::path data_dir() {
  auto& cell = resolved_cell();
  std::lock_guard lock(cell.mu);
  refresh(cell);
  return cell.dir;
}

fs::path fixed_data_path(std::string_view relative) {
  auto& cell = resolved_cell();
  std::lock_guard lock(cell.mu);
  refresh(cell);
  for (const auto& [kept, path] : cell.fixed)
    if (kept == relative) return path;
  return cell.fixed.emplace_back(std::string(relative), cell.dir / fs::path(relative)).second;
}

fs::path data_path(const fs::path& relative) { return data_dir() / relative; }

fs::path logs_dir() { return fixed_data_path("logs"); }

fs::path ai_config_path() { return fixed_data_path("ai/config.json"); }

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
  // Asked before every configuration read; the move happens once for each data directory. The
  // lock is held through the move, so no caller reads the configuration before it is there.
  struct Migrated {
    std::mutex mu;
    std::set<std::string, std::less<>> dirs;  // guarded by mu
  };
  static auto* migrated = new Migrated();
  std::lock_guard lock(migrated->mu);
  if (!migrated->dirs.insert(data_dir().native()).second) return;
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
