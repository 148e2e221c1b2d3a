// The locks that let several agent processes (a background server, a terminal chat, command-line
// subcommands) share one data directory: one empty lock file per guarded resource in the `ai`
// folder, held with an exclusive flock on the whole file. The lock belongs to the open handle, so
// it also excludes a second handle of the same process, and it ends when the guard is dropped or
// the process ends; nothing on disk says who holds it. Lock files are created empty on first use
// and are never written, truncated or deleted.
//
// Only the task-store lock is waited for; every other lock is tried once, and a caller that finds
// it held skips its work for this pass. Lock order: a worker's own lock (watch, health, scheduler)
// first, then `tasks.json.lock` around each access of a shared task file. A holder of the
// task-store lock must never call an operation that takes it again (the task store's load and
// save do): the second request would wait for ever.
//
// Any thread; `lock_tasks_store` blocks, so never on a network thread. Nothing here logs.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/error.hpp"
#include "base/file_lock.hpp"

namespace zelt::tasks {

// Owns the open handle of a locked lock file; dropping it releases the lock. Move-only.
using LockFileGuard = base::FileLock;

// The lock files, all in the `ai` folder of the data directory.
inline constexpr std::string_view kTasksStoreLockFile = "tasks.json.lock";
inline constexpr std::string_view kTasksSchedulerLockFile = "tasks.scheduler.lock";
inline constexpr std::string_view kTasksWatchLockFile = "tasks.watch.lock";
inline constexpr std::string_view kTasksHealthLockFile = "tasks.health.lock";
inline constexpr std::string_view kTasksRecoveryLockFile = "tasks.recovery.lock";
inline constexpr std::string_view kTelegramPollerLockFile = "telegram.poller.lock";

// `ai/<file_name>` in the data directory.
std::filesystem::path ai_lock_file_path(std::string_view file_name);
// `ai/tasks.json.lock` and `ai/tasks.scheduler.lock`.
std::filesystem::path tasks_store_lock_path();
std::filesystem::path tasks_scheduler_lock_path();

// Tries the lock on `lock_file` once, never waiting: a guard when acquired, none when another
// handle (of any process) holds it, or the operating system's error when the file cannot be opened
// or locked. The file's folders are created when missing; a failure there shows as the open error.
Result<std::optional<LockFileGuard>> try_lock_file(const std::filesystem::path& lock_file);

// The task-store lock, waiting without limit while another handle holds it; the error of the open
// or of the lock call otherwise. Guards every read-modify-write of `tasks.json` and of the task
// files that share it (the confirmation queue, the trigger events, the outbox, the workers' task
// files).
Result<LockFileGuard> lock_tasks_store();

// The one-try locks, `try_lock_file` on their own files:
// the task store, for the scheduler poll's own accesses;
Result<std::optional<LockFileGuard>> try_lock_tasks_store();
// the scheduler of one process, kept by its runner for as long as the runner lives;
Result<std::optional<LockFileGuard>> try_lock_scheduler();
// one watch-worker pass and one health-check pass at a time;
Result<std::optional<LockFileGuard>> try_lock_watch();
Result<std::optional<LockFileGuard>> try_lock_health();
// the start-up recovery of runs a previous process left unfinished;
Result<std::optional<LockFileGuard>> try_lock_recovery();
// the one Telegram update poller across processes.
Result<std::optional<LockFileGuard>> try_lock_telegram_poller();

}  // namespace zelt::tasks
