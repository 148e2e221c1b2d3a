// The project's lock of team administration: one lock per project, not per organisation, that
// serialises creating teams, replacing their members and removing them across all threads and
// processes working on the project. It is an exclusive flock on `.zelt-agent/org/.admin.lock`,
// so a holder that crashed never leaves the project locked; the file itself stays in place.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

#include "base/file_lock.hpp"

namespace zelt::agent_org {

// How long every team operation waits for the lock.
inline constexpr std::chrono::milliseconds kTeamAdminLockWait{10000};

// `<root>/.zelt-agent/org/.admin.lock`.
std::filesystem::path team_admin_lock_path(const std::filesystem::path& project_root);

// Takes the lock, waiting up to `wait` for another holder (every operation passes
// kTeamAdminLockWait; tests pass a shorter one). The lock is held while the returned object
// lives. Refusals: "创建 org 目录失败 {folder}: {error}", "获取团队管理锁失败 {path}: {error}" and,
// when the wait ran out, "团队管理锁被占用（{path}，等待 {ms}ms）；请稍后重试或删除该文件".
// Blocks the calling thread while it waits.
std::expected<base::FileLock, std::string> acquire_team_admin_lock(const std::filesystem::path& project_root,
                                                                   std::chrono::milliseconds wait);

}  // namespace zelt::agent_org
