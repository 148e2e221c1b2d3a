// The watch worker: one thread per process, "watch-probe", that every 15 s runs the due watches of
// the active tasks (the `watch` triggers), keeps a view per watch in `ai/tasks/watch_state.json`,
// and on an issue outside the watch's cooldown runs its repair commands (each in
// `ai/tasks/watch_audit.jsonl`), notifies over its channels and, with `open_task`, records a watch
// event and wakes the scheduler so that the owning task runs.
//
// A pass holds `tasks.watch.lock` throughout (another holder, in any process or on another handle
// of this one, makes it return all zeros) and `tasks.json.lock` only around the two state steps;
// probes, repairs, notifications and events run without the task-store lock, as they take it
// themselves. Any thread may run a pass; it blocks for as long as its probes run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tasks/ai_task.hpp"
#include "ai/tasks/watch_spec.hpp"
#include "ai/tasks/watch_state.hpp"
#include "base/error.hpp"

namespace zelt::task_workers {

using WatchTickSummary = tasks::WatchRunSummary;

inline constexpr std::string_view kWatchThreadName = "watch-probe";

// One watch found for a pass.
struct ConfiguredWatch {
  std::string task_id;
  std::string task_name;
  std::string watch_id;  // trimmed
  tasks::WatchSpec watch;  // interval clamped to 5..86400, cooldown to at most 86400
  std::optional<std::string> notify_target;
};

// `ai/tasks/watch_state.json` and `ai/tasks/watch_audit.jsonl` in the data directory.
std::filesystem::path watch_state_path();
std::filesystem::path watch_audit_path();

// "http:{url}", "shell:{command}" or "file:{path}", as written.
std::string watch_probe_label(const tasks::WatchProbe& probe);

// The watches of the enabled, unpaused tasks of `tasks`, in store order: the first definition of
// each trimmed, non-blank id wins, event copies (`issue` set) are left out; ordered by id.
std::vector<ConfiguredWatch> configured_watches(const std::vector<tasks::AiTask>& tasks);

// The state file; empty (version 0) when it is missing or unreadable, an unreadable one copied
// aside as `watch_state.json.corrupt.bak` with one WARN first, so the next save keeps a copy.
tasks::WatchStateFile load_watch_states();
// Writes `file` with version 1, at most the 200 views with the latest `next_run_at`. The write's
// error on failure. The caller holds the task-store lock.
Result<void> save_watch_states(tasks::WatchStateFile file);
// The stored views sorted by id; no lock.
std::vector<tasks::WatchView> list_watches();

// Sends one notification of `watch` over each of its channels: a WARN line for the status bar and
// the log (one WARN naming the missing channels when it has none), an outbox entry for Telegram,
// Discord and e-mail with the dedupe key "watch:{id}:{now}:{Telegram|Discord|Email}". Escalated
// means critical. Enqueue failures are logged per channel. Not under the task-store lock.
void send_watch_notification(const ConfiguredWatch& watch, std::string_view title, std::string_view body,
                             tasks::NotificationSeverity severity, bool escalated, std::int64_t now);

// One pass at `now` (Unix seconds). Never fails: lock and save failures end it early with the
// counts so far and without notifications or events.
WatchTickSummary run_watch_check(std::int64_t now);

// Starts the "watch-probe" thread once per process (passes only while `enabled` is on); later
// calls do nothing.
void start_watch_worker();

}  // namespace zelt::task_workers
