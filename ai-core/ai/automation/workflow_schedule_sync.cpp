#include "ai/automation/workflow_schedule_sync.hpp"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ai/tasks/cron_expr.hpp"
#include "ai/tasks/schedule_time.hpp"
#include "ai/tasks/task_store.hpp"
#include "ai/tasks/workflow/workflow_folder.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::automation {
namespace {

constexpr std::chrono::seconds kPeriodicSyncInterval{60};

// What one workflow with an enabled, valid schedule asks of its mirror task.
struct WantedMirror {
  std::string id;
  std::string name;
  std::string workflow;
  std::string agent_id;
  tasks::TaskSchedule schedule;
};

bool is_mirror(const tasks::AiTask& task) { return task.automation_source == kWorkflowScheduleSource; }

std::vector<WantedMirror> wanted_mirrors(const std::vector<std::string>& names) {
  std::vector<WantedMirror> wanted;
  for (const auto& name : names) {
    const auto workflow = tasks::load_workflow(name);
    if (!workflow || !workflow->schedule || !workflow->schedule->enabled) continue;
    const std::string& cron = workflow->schedule->cron;
    if (base::trim_unicode_space(cron).empty()) continue;
    if (!cron_is_valid(cron)) {
      log::warn("ai.automation", fmt::format("工作流 `{}` schedule.cron 无效，已跳过: {}", name, cron));
      continue;
    }
    std::string agent = workflow->schedule->agent_id ? *workflow->schedule->agent_id
                        : workflow->nodes.empty()    ? std::string("assistant")
                                                     : workflow->nodes.front().agent_id;
    wanted.push_back(WantedMirror{fmt::format("{}{}", kWorkflowTaskPrefix, name), "Workflow: " + name, name,
                                  std::move(agent), tasks::task_schedule::Cron{tasks::normalize_cron_expr(cron), {}}});
  }
  return wanted;
}

tasks::AiTask new_mirror_task(const WantedMirror& wanted, std::int64_t now) {
  tasks::AiTask task;
  task.id = wanted.id;
  task.name = wanted.name;
  task.agent_id = wanted.agent_id;
  task.schedule = wanted.schedule;
  task.interval_minutes = 0;
  task.next_run_at = tasks::initial_next_run_at(task.schedule, now);
  task.enabled = true;
  task.notify = {tasks::NotifyChannel::StatusBar};
  task.workflow_id = wanted.workflow;
  task.automation_source = std::string(kWorkflowScheduleSource);
  return task;
}

// The sync's edit of one store; whether it changed anything.
bool apply_mirrors(tasks::AiTaskStore& store, const std::set<std::string, std::less<>>& names,
                   const std::vector<WantedMirror>& wanted, std::int64_t now) {
  bool changed = false;
  const auto removed = std::remove_if(store.tasks.begin(), store.tasks.end(), [&](const tasks::AiTask& task) {
    return is_mirror(task) && !names.contains(task.workflow_id.value_or(""));
  });
  changed = removed != store.tasks.end();
  store.tasks.erase(removed, store.tasks.end());

  std::set<std::string, std::less<>> scheduled;
  for (const auto& w : wanted) scheduled.insert(w.workflow);
  for (auto& task : store.tasks) {
    if (is_mirror(task) && task.enabled && !scheduled.contains(task.workflow_id.value_or(""))) {
      task.enabled = false;
      changed = true;
    }
  }

  for (const auto& w : wanted) {
    tasks::AiTask* task = tasks::find_task_by_id(store.tasks, w.id);
    if (task == nullptr) {
      store.tasks.push_back(new_mirror_task(w, now));
      changed = true;
      continue;
    }
    if (task->name != w.name || task->agent_id != w.agent_id || !(task->schedule == w.schedule) ||
        task->workflow_id != w.workflow || task->automation_source != kWorkflowScheduleSource) {
      changed = true;
    }
    task->name = w.name;
    task->agent_id = w.agent_id;
    task->schedule = w.schedule;
    task->workflow_id = w.workflow;
    task->automation_source = std::string(kWorkflowScheduleSource);
    if (!task->next_run_at) task->next_run_at = tasks::initial_next_run_at(task->schedule, now);
  }
  return changed;
}

}  // namespace

Result<void> sync_workflow_schedules(tasks::AiTaskStore& store) {
  const std::vector<std::string> listed = tasks::list_workflow_files();
  const std::set<std::string, std::less<>> names(listed.begin(), listed.end());
  const std::vector<WantedMirror> wanted = wanted_mirrors(listed);
  const auto now = static_cast<std::int64_t>(base::unix_now_secs());
  // A trial on a copy first: a sync that changes nothing takes no lock and writes nothing.
  tasks::AiTaskStore trial = store;
  if (!apply_mirrors(trial, names, wanted, now)) return {};
  return tasks::change_task_store(store,
                                  [&](tasks::AiTaskStore& current) { return apply_mirrors(current, names, wanted, now); });
}

PeriodicScheduleSync::PeriodicScheduleSync(Clock clock)
    : clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

void PeriodicScheduleSync::operator()(tasks::AiTaskStore& store) {
  std::lock_guard lock(mu_);
  const auto now = clock_();
  if (last_ && now - *last_ < kPeriodicSyncInterval) return;
  last_ = now;
  (void)sync_workflow_schedules(store);
}

void sync_workflow_schedules_periodic(tasks::AiTaskStore& store) {
  static PeriodicScheduleSync* const periodic = new PeriodicScheduleSync();  // never destroyed: threads may outlive main
  (*periodic)(store);
}

}  // namespace zelt::automation
