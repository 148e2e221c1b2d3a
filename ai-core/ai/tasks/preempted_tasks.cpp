#include "ai/tasks/preempted_tasks.hpp"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "ai/tasks/run_registry.hpp"
#include "ai/tasks/task_store.hpp"
#include "base/time.hpp"
#include "log/log.hpp"
#include "task-governor/governor.hpp"
#include "task-governor/scheduler_wake.hpp"

namespace zelt::tasks {
namespace {

// Where a pre-empted task stands. `Resumed`: the pass after the turns found its run stopped and
// made the task due, but the run's result was not recorded yet; the mark stays so that the
// recording, which would otherwise move the next run to the schedule's time, keeps it due.
enum class Mark { Preempted, Recorded, Resumed };
using IdMarks = std::map<std::string, Mark, std::less<>>;

std::mutex preempted_mu;
IdMarks& preempted_ids() {  // guarded by preempted_mu
  static auto* ids = new IdMarks();
  return *ids;
}

// Marks `task_id` pre-empted; whether this is a new pre-emption (a task resumed and run again
// since counts as new). The caller holds preempted_mu.
bool mark_preempted(IdMarks& ids, std::string_view task_id) {
  const auto [it, added] = ids.emplace(std::string(task_id), Mark::Preempted);
  if (added || it->second != Mark::Resumed) return added;
  it->second = Mark::Preempted;
  return true;
}

}  // namespace

bool note_preempted_task(std::string_view task_id) {
  std::lock_guard lock(preempted_mu);
  return mark_preempted(preempted_ids(), task_id);
}

bool forget_preempted_task(std::string_view task_id) {
  const bool in_turn = governor::active_interactive_turns() != 0;
  std::lock_guard lock(preempted_mu);
  auto& ids = preempted_ids();
  const auto it = ids.find(task_id);
  if (it == ids.end()) return false;
  if (in_turn) {
    // The pass after the turns reschedules it; the mark stays.
    it->second = Mark::Recorded;
    return false;
  }
  ids.erase(it);
  return true;
}

void preempt_background_tasks() {
  const std::vector<std::string> candidates = preemptible_running_runs();
  if (candidates.empty()) return;
  std::vector<std::string> fresh;
  {
    std::lock_guard lock(preempted_mu);
    for (const std::string& id : candidates) {
      if (mark_preempted(preempted_ids(), id)) fresh.push_back(id);
    }
  }
  // Cancelling takes the registry's mutex, so it happens after the set's lock is released.
  for (const std::string& id : fresh) {
    log::info("ai.tasks", fmt::format("交互开始，自动抢占低优先级后台任务 {}（安全点取消）", id));
    cancel_running_task(id);
  }
}

bool any_preempted_tasks() {
  std::lock_guard lock(preempted_mu);
  for (const auto& [id, mark] : preempted_ids())
    if (mark != Mark::Resumed) return true;
  return false;
}

void resume_preempted_tasks() {
  IdMarks waiting;
  {
    std::lock_guard lock(preempted_mu);
    waiting = preempted_ids();
  }
  std::erase_if(waiting, [](const auto& entry) { return entry.second == Mark::Resumed; });
  if (waiting.empty()) return;
  std::set<std::string, std::less<>> settled;  // ids that leave the set: rescheduled and recorded, or gone
  std::set<std::string, std::less<>> resumed;  // rescheduled, their result still to be recorded
  bool changed = false;
  AiTaskStore store;
  // The load and the save under one hold of the store lock, so an edit made by another writer in
  // between is not overwritten.
  (void)change_task_store(store, [&](AiTaskStore& current) {
    const auto now = static_cast<std::int64_t>(base::unix_now_secs());
    settled.clear();
    resumed.clear();
    changed = false;
    for (const auto& [id, mark] : waiting) {
      if (is_task_running(id)) continue;
      AiTask* task = find_task_by_id(current.tasks, id);
      if (task == nullptr || !task->enabled || task->paused) {
        settled.insert(id);
        continue;
      }
      (mark == Mark::Recorded ? settled : resumed).insert(id);
      task->next_run_at = now;
      changed = true;
    }
    return changed;
  });
  {
    // Only the ids this pass settled leave: a task pre-empted while it ran stays, and so does one
    // whose stopped run is still to be recorded.
    std::lock_guard lock(preempted_mu);
    auto& ids = preempted_ids();
    for (const std::string& id : settled) ids.erase(id);
    for (const std::string& id : resumed)
      if (const auto it = ids.find(id); it != ids.end() && it->second == Mark::Preempted) it->second = Mark::Resumed;
  }
  if (changed) governor::wake_scheduler();
}

void start_resume_preempted_tasks() {
  try {
    std::thread([] { resume_preempted_tasks(); }).detach();
  } catch (const std::system_error& e) {
    log::warn("ai.tasks", fmt::format("抢占任务恢复线程启动失败: {}", e.what()));
  }
}

}  // namespace zelt::tasks
