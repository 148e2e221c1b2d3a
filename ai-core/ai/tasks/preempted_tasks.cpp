#include "ai/tasks/preempted_tasks.hpp"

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

using IdSet = std::set<std::string, std::less<>>;

std::mutex preempted_mu;
IdSet& preempted_ids() {  // guarded by preempted_mu
  static auto* ids = new IdSet();
  return *ids;
}

}  // namespace

bool note_preempted_task(std::string_view task_id) {
  std::lock_guard lock(preempted_mu);
  return preempted_ids().emplace(task_id).second;
}

bool forget_preempted_task(std::string_view task_id) {
  if (governor::active_interactive_turns() != 0) return false;
  std::lock_guard lock(preempted_mu);
  auto& ids = preempted_ids();
  const auto it = ids.find(task_id);
  if (it == ids.end()) return false;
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
      if (preempted_ids().insert(id).second) fresh.push_back(id);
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
  return !preempted_ids().empty();
}

void resume_preempted_tasks() {
  IdSet waiting;
  {
    std::lock_guard lock(preempted_mu);
    waiting = preempted_ids();
  }
  if (waiting.empty()) return;
  IdSet settled;  // ids that leave the set: rescheduled, or gone, disabled or paused
  bool changed = false;
  AiTaskStore store;
  // The load and the save under one hold of the store lock, so an edit made by another writer in
  // between is not overwritten.
  (void)change_task_store(store, [&](AiTaskStore& current) {
    const auto now = static_cast<std::int64_t>(base::unix_now_secs());
    settled.clear();
    changed = false;
    for (const std::string& id : waiting) {
      if (is_task_running(id)) continue;
      settled.insert(id);
      AiTask* task = find_task_by_id(current.tasks, id);
      if (task == nullptr || !task->enabled || task->paused) continue;
      task->next_run_at = now;
      changed = true;
    }
    return changed;
  });
  {
    // Only the ids this pass settled leave: a task pre-empted while it ran stays.
    std::lock_guard lock(preempted_mu);
    for (const std::string& id : settled) preempted_ids().erase(id);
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
