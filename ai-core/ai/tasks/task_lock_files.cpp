#include "ai/tasks/task_lock_files.hpp"

#include "base/paths.hpp"

namespace zelt::tasks {

std::filesystem::path ai_lock_file_path(std::string_view file_name) { return base::data_dir() / "ai" / file_name; }
std::filesystem::path tasks_store_lock_path() { return ai_lock_file_path(kTasksStoreLockFile); }
std::filesystem::path tasks_scheduler_lock_path() { return ai_lock_file_path(kTasksSchedulerLockFile); }

Result<std::optional<LockFileGuard>> try_lock_file(const std::filesystem::path& lock_file) {
  return base::FileLock::try_lock(lock_file);
}

Result<LockFileGuard> lock_tasks_store() { return base::FileLock::lock(tasks_store_lock_path()); }

Result<std::optional<LockFileGuard>> try_lock_tasks_store() { return try_lock_file(tasks_store_lock_path()); }
Result<std::optional<LockFileGuard>> try_lock_scheduler() { return try_lock_file(tasks_scheduler_lock_path()); }
Result<std::optional<LockFileGuard>> try_lock_watch() { return try_lock_file(ai_lock_file_path(kTasksWatchLockFile)); }
Result<std::optional<LockFileGuard>> try_lock_health() {
  return try_lock_file(ai_lock_file_path(kTasksHealthLockFile));
}
Result<std::optional<LockFileGuard>> try_lock_recovery() {
  return try_lock_file(ai_lock_file_path(kTasksRecoveryLockFile));
}
Result<std::optional<LockFileGuard>> try_lock_telegram_poller() {
  return try_lock_file(ai_lock_file_path(kTelegramPollerLockFile));
}

}  // namespace zelt::tasks
