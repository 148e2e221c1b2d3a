// What the watch worker and the health-check worker share: the limits of their intervals, the
// loop of a worker thread (a pass every 15 s while the AI switch `enabled` is on), the thread's
// once-per-process start, and the scheduling step of a pass over a state file of views keyed by
// a text (the watch id, the checked address).
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tasks/task_lock_files.hpp"
#include "base/atomic_write.hpp"
#include "base/error.hpp"

namespace zelt::task_workers {

// The wait between the end of one pass and the start of the next.
inline constexpr std::chrono::seconds kWorkerPassWait{15};
// The most views a state file keeps: those with the latest `next_run_at`.
inline constexpr std::size_t kWorkerStateMaxEntries = 200;

// An interval raised to at least 5 and lowered to at most 86400 seconds.
std::uint64_t clamp_check_interval(std::uint64_t secs);
// A cooldown lowered to at most 86400 seconds.
std::uint64_t clamp_check_cooldown(std::uint64_t secs);
// `now` + `secs`, held at the largest time instead of overflowing.
std::int64_t seconds_after(std::int64_t now, std::uint64_t secs);

// `count` + 1, staying at the largest count.
std::uint32_t count_one_more(std::uint32_t count);

// Whether the cooldown of a check that last fired at `fired_at` has passed at `now`: never fired,
// or at least `cooldown_secs` since (computed without overflow, whatever a hand-edited file says).
bool cooldown_passed(std::optional<std::int64_t> fired_at, std::int64_t now, std::uint64_t cooldown_secs);

// What a worker loop stands on; the threads use the system clock, the process's current
// configuration and a plain sleep.
struct WorkerLoop {
  std::function<std::int64_t()> now;  // Unix seconds
  std::function<bool()> enabled;      // the configuration's AI switch
  std::function<void(std::chrono::seconds)> wait;
};
WorkerLoop system_worker_loop();

// One round: a pass at `loop.now()` when `loop.enabled()` (a pass that throws is logged at ERROR
// under "ai.tasks" with `worker` named), then `loop.wait(kWorkerPassWait)`.
void run_worker_round(const WorkerLoop& loop, std::string_view worker, const std::function<void(std::int64_t)>& pass);

// Starts the thread `thread_name` once per process: it runs rounds of `pass` on
// system_worker_loop() for the life of the process. `started` guards the start; a thread that
// cannot be started clears it again (a later call tries anew) and logs `failure_warning` at WARN
// under "ai.tasks". Any thread.
void start_worker_thread(std::atomic<bool>& started, std::string_view thread_name, std::string_view failure_warning,
                         std::function<void(std::int64_t)> pass);

// One check found for a pass: its key and its limited interval.
struct PlannedCheck {
  std::string key;
  std::uint64_t interval_secs = 0;
};

// The scheduling step of a pass over the views of a state file, each named by `View::*key`:
// views whose key no check has are removed; a check without a view gets `new_view(key, now)`
// appended; a `next_run_at` of 0 becomes `now`; one further than an interval away comes back to
// `now` + interval; a check that is due (`now` ≥ `next_run_at`) moves on by its interval and its
// position in `planned` joins `due`. Whether any view changed.
template <class View, class NewView>
bool schedule_due_checks(std::vector<View>& views, std::string View::*key, const std::vector<PlannedCheck>& planned,
                         std::int64_t now, NewView new_view, std::vector<std::size_t>& due) {
  const auto size_before = views.size();
  std::erase_if(views, [&](const View& v) {
    return std::none_of(planned.begin(), planned.end(), [&](const PlannedCheck& p) { return p.key == v.*key; });
  });
  bool changed = views.size() != size_before;
  for (std::size_t i = 0; i < planned.size(); ++i) {
    const PlannedCheck& check = planned[i];
    auto view = std::find_if(views.begin(), views.end(), [&](const View& v) { return v.*key == check.key; });
    if (view == views.end()) {
      views.push_back(new_view(check.key, now));
      view = std::prev(views.end());
      changed = true;
    }
    if (view->next_run_at == 0) {
      view->next_run_at = now;
      changed = true;
    }
    const std::int64_t latest = seconds_after(now, check.interval_secs);
    if (view->next_run_at > latest) {
      view->next_run_at = latest;
      changed = true;
    }
    if (now >= view->next_run_at) {
      view->next_run_at = latest;
      due.push_back(i);
      changed = true;
    }
  }
  return changed;
}

// Keeps the kWorkerStateMaxEntries views with the latest `next_run_at`: above that many, sorted by
// it (stable) and the earliest removed.
template <class View>
void keep_latest_views(std::vector<View>& views) {
  if (views.size() <= kWorkerStateMaxEntries) return;
  std::stable_sort(views.begin(), views.end(),
                   [](const View& a, const View& b) { return a.next_run_at < b.next_run_at; });
  views.erase(views.begin(), views.begin() + static_cast<std::ptrdiff_t>(views.size() - kWorkerStateMaxEntries));
}

// Writes a state file of views (`file.checks`) with version 1 and at most the latest
// kWorkerStateMaxEntries views, as `encode` makes its text. The write's error on failure.
template <class File, class Encode>
Result<void> save_views_file(const std::filesystem::path& path, File file, Encode encode) {
  file.version = 1;
  keep_latest_views(file.checks);
  return base::atomic_write_str(path, encode(file));
}

// `views` sorted by their key (byte order, stable).
template <class View>
std::vector<View> sorted_views(std::vector<View> views, std::string View::*key) {
  std::stable_sort(views.begin(), views.end(), [key](const View& a, const View& b) { return a.*key < b.*key; });
  return views;
}

// The scheduling step of a pass under the task-store lock (waited for): the state file loaded,
// scheduled by schedule_due_checks and saved when anything changed. The positions of the due
// checks in `planned`, or none when the lock or the save failed.
template <class File, class View, class NewView>
std::optional<std::vector<std::size_t>> schedule_pass(File (*load)(), Result<void> (*save)(File),
                                                      std::string View::*key,
                                                      const std::vector<PlannedCheck>& planned, std::int64_t now,
                                                      NewView new_view) {
  const auto store_lock = tasks::lock_tasks_store();
  if (!store_lock) return std::nullopt;
  File states = load();
  std::vector<std::size_t> due;
  if (schedule_due_checks(states.checks, key, planned, now, new_view, due) && !save(std::move(states)))
    return std::nullopt;
  return due;
}

// The view named `key`, or null.
template <class View>
View* find_view(std::vector<View>& views, std::string View::*key, std::string_view wanted) {
  for (View& v : views)
    if (v.*key == wanted) return &v;
  return nullptr;
}

}  // namespace zelt::task_workers
