#include "ai/org_tool/org_routines.hpp"

#include <optional>
#include <vector>

#include <fmt/format.h>

#include "ai/agent_org/org_folder.hpp"
#include "ai/agent_org/org_lifecycle.hpp"
#include "ai/tasks/schedule_time.hpp"
#include "ai/tasks/task_store.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"

namespace zelt::agent_org {
namespace {

constexpr std::string_view kDefaultRoutineSchedule = "0 9 * * 1-5";
constexpr std::string_view kDefaultRoutineTask = "按组织惯例执行本轮例行工作并汇报。";

// The agent that does `routine`: its role's agent, or the coordinator's value when the routine
// names no role of the organisation.
std::string routine_agent(const OrgDefinition& org, const OrgRoutine& routine) {
  const OrgRole* role = match_org_role(org, routine.role);
  return role != nullptr ? role->agent : org.coordinator;
}

std::string_view routine_schedule(const OrgRoutine& routine) {
  const std::string_view trimmed = base::trim_unicode_space(routine.schedule);
  return trimmed.empty() ? kDefaultRoutineSchedule : trimmed;
}

std::string routine_source(const OrgDefinition& org, const OrgRoutine& routine) {
  return fmt::format("org_routine:{}:{}", org.id, routine.id);
}

const tasks::AiTask* routine_task(const tasks::AiTaskStore& store, std::string_view source) {
  for (const auto& task : store.tasks)
    if (task.automation_source == source) return &task;
  return nullptr;
}

// The task a routine should be, as far as the synchronisation sets it.
struct RoutineTask {
  std::string source;
  std::string name;
  std::string agent;
  std::string prompt;
  tasks::TaskSchedule schedule;
};

RoutineTask routine_task_of(const OrgDefinition& org, const OrgRoutine& routine, std::string agent) {
  const std::string_view described = base::trim_unicode_space(routine.description);
  const std::string_view text = described.empty() ? kDefaultRoutineTask : described;
  std::string prompt = fmt::format(
      "Agent Org routine `{}:{}`（role={} → agent={}，schedule={}）。\n任务：{}\n"
      "完成后把结果写入 agent_org（工作项/共享记忆）并向用户汇报；高风险动作仍需用户批准。",
      org.id, routine.id, routine.role, agent, base::trim_unicode_space(routine.schedule), text);
  return {routine_source(org, routine), fmt::format("[{}] {}", org.id, routine.id), std::move(agent), std::move(prompt),
          tasks::task_schedule::Cron{tasks::normalize_cron_expr(routine_schedule(routine)), std::nullopt}};
}

}  // namespace

std::expected<std::string, std::string> sync_org_routines(const std::filesystem::path& project_root,
                                                          std::string_view org_id) {
  auto org = resolve_current_org(project_root, org_id);
  if (!org) return std::unexpected(std::move(org.error()));
  if (org->routines.empty()) return fmt::format("org `{}` 没有配置 routines，未创建任务。", org->id);

  tasks::AiTaskStore store = tasks::load_task_store();
  std::size_t created = 0;
  // Updates of tasks that exist are made in one change of the store at the end, under its lock;
  // a creation saves the store at once (create_task), so tasks created before a failure stay.
  std::vector<RoutineTask> updates;
  for (const auto& routine : org->routines) {
    std::string agent = routine_agent(*org, routine);
    if (base::is_unicode_blank(agent))
      return std::unexpected(fmt::format("routine `{}` 的角色 `{}` 无法解析到 agent", routine.id, routine.role));
    RoutineTask wanted = routine_task_of(*org, routine, std::move(agent));
    if (routine_task(store, wanted.source) != nullptr) {
      updates.push_back(std::move(wanted));
      continue;
    }
    tasks::NewTaskSpec new_task;
    new_task.name = wanted.name;
    new_task.agent_id = wanted.agent;
    new_task.prompt = wanted.prompt;
    new_task.schedule = wanted.schedule;
    new_task.automation_source = wanted.source;
    if (auto made = tasks::create_task(store, std::move(new_task), true); !made)
      return std::unexpected(std::move(made.error().message));
    ++created;
  }
  if (!updates.empty()) {
    const auto now = static_cast<std::int64_t>(base::unix_now_secs());
    auto saved = tasks::change_task_store(store, [&](tasks::AiTaskStore& current) {
      for (const auto& wanted : updates) {
        for (auto& task : current.tasks) {
          if (task.automation_source != wanted.source) continue;
          // The user's `enabled` and every other field stay as they are.
          task.name = wanted.name;
          task.agent_id = wanted.agent;
          task.prompt = wanted.prompt;
          task.schedule = wanted.schedule;
          task.next_run_at = tasks::initial_next_run_at(task.schedule, now);
          break;
        }
      }
      return true;
    });
    if (!saved) return std::unexpected(std::move(saved.error().message));
  }
  return fmt::format("✅ org `{}` routines 已同步：新建 {}、更新 {}（共 {} 条）。", org->id, created, updates.size(),
                     org->routines.size());
}

std::expected<std::string, std::string> org_routines_text(const std::filesystem::path& project_root,
                                                          std::string_view org_id) {
  auto org = resolve_current_org(project_root, org_id);
  if (!org) return std::unexpected(std::move(org.error()));
  if (org->routines.empty()) return fmt::format("org `{}` 没有配置 routines。", org->id);
  const tasks::AiTaskStore store = tasks::load_task_store();
  std::string text = fmt::format("org `{}` routines（{} 条）：", org->id, org->routines.size());
  for (const auto& routine : org->routines) {
    const tasks::AiTask* task = routine_task(store, routine_source(*org, routine));
    const std::string synced =
        task != nullptr ? fmt::format("yes (task_id={}, enabled={})", task->id, task->enabled) : std::string("no");
    text += fmt::format("\n- {} · role={} → agent={} · schedule={} · synced={}", routine.id, routine.role,
                        routine_agent(*org, routine), routine_schedule(routine), synced);
    if (const auto described = base::trim_unicode_space(routine.description); !described.empty())
      text += fmt::format(" · {}", described);
  }
  return text;
}

}  // namespace zelt::agent_org
