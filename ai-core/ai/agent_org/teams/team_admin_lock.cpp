#include "ai/agent_org/teams/team_admin_lock.hpp"

#include <system_error>

#include <fmt/format.h>

namespace zelt::agent_org {

std::filesystem::path team_admin_lock_path(const std::filesystem::path& project_root) {
  return project_root / ".zelt-agent" / "org" / ".admin.lock";
}

std::expected<base::FileLock, std::string> acquire_team_admin_lock(const std::filesystem::path& project_root,
                                                                   std::chrono::milliseconds wait) {
  const std::filesystem::path path = team_admin_lock_path(project_root);
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(fmt::format("创建 org 目录失败 {}: {}", path.parent_path().string(), ec.message()));
  auto lock = base::FileLock::lock_within(path, wait);
  if (!lock) return std::unexpected(fmt::format("获取团队管理锁失败 {}: {}", path.string(), lock.error().message));
  if (!*lock)
    return std::unexpected(
        fmt::format("团队管理锁被占用（{}，等待 {}ms）；请稍后重试或删除该文件", path.string(), wait.count()));
  return std::move(**lock);
}

}  // namespace zelt::agent_org
