// The Permission Auto mode stored per project: `permission_auto.json` in the data directory's
// `ai` folder, one object with the member `projects` that maps a project key (tasks::project_key)
// to a mode word. Mode "off" is never stored: choosing it removes the project's member. The file
// has no lock: two processes changing modes at once may lose one change (the last writer wins);
// each write itself is atomic. Called on the session thread that handles the mode command.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "ai/permissions/permission_auto_mode.hpp"
#include "base/error.hpp"

namespace zelt::permissions {

// The file's whole content. `projects` may be missing ({} and [] read as no project); each value is
// a mode word, and any other value fails the whole read, which then counts as all off.
struct Store {
  std::map<std::string, PermissionAutoMode> projects;
  bool operator==(const Store&) const = default;
};
constexpr auto record_fields(record::of<Store>) {
  return record::describe<Store>("Store", record::field("projects", &Store::projects, record::default_value));
}

// `<data>/ai/permission_auto.json`.
std::filesystem::path permission_auto_file_path();

// The `projects` member; empty when the file is missing, unreadable or not of this form (nothing
// is logged and the file is left as it is).
std::map<std::string, PermissionAutoMode> load_permission_auto_file();

// The stored mode of the project; off without a root or without a member.
PermissionAutoMode permission_auto_mode_for(const std::optional<std::filesystem::path>& project_root);

// Stores `mode` for the project (off removes its member) and rewrites the whole file, pretty with
// two blanks, atomically; a broken file is thus replaced by a fresh one. Fails with "没有项目根，
// 无法绑定 Permission Auto" without a root (nothing changes), or with the write's error.
Result<void> set_permission_auto_mode(const std::optional<std::filesystem::path>& project_root,
                                      PermissionAutoMode mode);

}  // namespace zelt::permissions
