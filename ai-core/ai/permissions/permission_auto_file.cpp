#include "ai/permissions/permission_auto_file.hpp"

#include "ai/tasks/project_key.hpp"
#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/paths.hpp"
#include "base/record/record.hpp"

namespace zelt::permissions {

std::filesystem::path permission_auto_file_path() { return base::data_path("ai/permission_auto.json"); }

std::map<std::string, PermissionAutoMode> load_permission_auto_file() {
  const auto text = base::read_file_bytes(permission_auto_file_path());
  if (!text || !*text) return {};
  auto file = record::from_text<Store>(**text);
  if (!file) return {};
  return std::move(file->projects);
}

PermissionAutoMode permission_auto_mode_for(const std::optional<std::filesystem::path>& project_root) {
  if (!project_root) return PermissionAutoMode::Off;
  const auto projects = load_permission_auto_file();
  const auto it = projects.find(tasks::project_key(project_root));
  return it == projects.end() ? PermissionAutoMode::Off : it->second;
}

Result<void> set_permission_auto_mode(const std::optional<std::filesystem::path>& project_root,
                                      PermissionAutoMode mode) {
  if (!project_root) return std::unexpected(Error("没有项目根，无法绑定 Permission Auto"));
  Store file{load_permission_auto_file()};
  const std::string key = tasks::project_key(project_root);
  if (mode == PermissionAutoMode::Off) {
    file.projects.erase(key);
  } else {
    file.projects[key] = mode;
  }
  return base::atomic_write_str(permission_auto_file_path(), record::to_text_pretty(file));
}

}  // namespace zelt::permissions
