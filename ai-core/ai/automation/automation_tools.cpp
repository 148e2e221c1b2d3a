#include "ai/automation/automation_tools.hpp"

#include <fmt/format.h>

#include "ai/automation/workflow_schedule_sync.hpp"
#include "ai/tasks/schedule_time.hpp"
#include "ai/tasks/task_store.hpp"
#include "ai/tasks/workflow/workflow_folder.hpp"
#include "ai/tool_catalog/execute/tool_body_registry.hpp"

namespace zelt::automation {
namespace {

tasks::AiTaskStore synced_store() {
  tasks::AiTaskStore store = tasks::load_task_store();
  (void)sync_workflow_schedules(store);  // a failed save is not the tools' to report
  return store;
}

std::string joined(const std::vector<std::string>& items) { return fmt::format("{}", fmt::join(items, ", ")); }

std::string task_status(const tasks::AiTask& task) {
  std::string last = "尚无执行记录";
  if (!task.recent_results.empty()) {
    // The list is kept newest first; the latest result is its front.
    const tasks::TaskResult& latest = task.recent_results.front();
    last = fmt::format("最近: success={} at={} output_len={}", latest.success, latest.completed_at,
                       latest.output.size());
  }
  return fmt::format(
      "id: {}\n名称: {}\n类型: {}\nAgent: {}\n调度: {}\n启用: {}\nworkflow_id: {}\n来源: {}\n依赖: {}\n链式成功: {}\n"
      "链式失败: {}\n注入上游: {}\n{}",
      task.id, task.name, task.workflow_id ? "workflow" : "prompt", task.agent_id,
      tasks::describe_task_schedule(task.schedule), task.enabled, task.workflow_id.value_or("—"),
      task.automation_source.value_or("manual"), joined(task.depends_on), joined(task.on_success),
      joined(task.on_failure), task.inject_upstream_output, last);
}

std::string string_argument(const nlohmann::json& arguments, const char* key) {
  if (!arguments.is_object()) return {};
  const auto it = arguments.find(key);
  return it != arguments.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string automation_list_text() {
  const tasks::AiTaskStore store = synced_store();
  std::vector<std::string> lines{"自动化任务："};
  for (const auto& task : store.tasks) {
    const bool workflow = task.workflow_id || task.automation_source == kWorkflowScheduleSource;
    lines.push_back(fmt::format(
        "  - [{}] id={} «{}» {}{} enabled={} next={}", workflow ? "workflow" : "task", task.id, task.name,
        tasks::describe_task_schedule(task.schedule),
        task.workflow_id ? fmt::format(" workflow_id={}", *task.workflow_id) : std::string(), task.enabled,
        task.next_run_at ? std::to_string(*task.next_run_at) : std::string("—")));
  }
  if (store.tasks.empty()) lines.emplace_back("  （无定时任务）");
  lines.emplace_back("");
  lines.emplace_back("磁盘工作流调度（YAML schedule 字段）：");
  bool any = false;
  for (const auto& name : tasks::list_workflow_files()) {
    const auto workflow = tasks::load_workflow(name);
    if (!workflow || !workflow->schedule) continue;
    lines.push_back(
        fmt::format("  - workflow `{}` cron={} enabled={}", name, workflow->schedule->cron, workflow->schedule->enabled));
    any = true;
  }
  if (!any) lines.emplace_back("  （无 schedule.cron 工作流）");
  return fmt::format("{}", fmt::join(lines, "\n"));
}

Result<std::string> automation_status_text(std::string_view task_id, std::string_view workflow_id) {
  if (task_id.empty() && workflow_id.empty()) return std::unexpected(Error("请提供 task_id 或 workflow_id"));
  tasks::AiTaskStore store = synced_store();
  const tasks::AiTask* found = nullptr;
  if (!task_id.empty()) {
    found = tasks::find_task_by_id(std::as_const(store.tasks), task_id);
  } else {
    for (const auto& task : store.tasks) {
      if (task.workflow_id == workflow_id) {
        found = &task;
        break;
      }
    }
    if (found == nullptr)
      found = tasks::find_task_by_id(std::as_const(store.tasks), fmt::format("{}{}", kWorkflowTaskPrefix, workflow_id));
  }
  if (found != nullptr) return task_status(*found);
  if (!workflow_id.empty()) {
    if (const auto workflow = tasks::load_workflow(workflow_id)) {
      const std::string schedule =
          workflow->schedule ? fmt::format("cron={} enabled={}", workflow->schedule->cron, workflow->schedule->enabled)
                             : std::string("无 schedule 字段");
      return fmt::format("工作流 `{}` 存在但未绑定定时任务。\n描述: {}\n节点: {}\n{}", workflow_id,
                         workflow->description, workflow->nodes.size(), schedule);
    }
  }
  return std::unexpected(Error("未找到匹配的自动化任务"));
}

void register_automation_tool_bodies() {
  using tools::ToolBodyCall;
  using tools::ToolBodyOutcome;
  tools::register_tool_body("automation_list", tools::ToolRoad::Dispatcher,
                            [](const ToolBodyCall&) { return ToolBodyOutcome::output(automation_list_text()); });
  tools::register_tool_body("automation_status", tools::ToolRoad::Dispatcher, [](const ToolBodyCall& call) {
    auto status = automation_status_text(string_argument(call.arguments, "task_id"),
                                         string_argument(call.arguments, "workflow_id"));
    return status ? ToolBodyOutcome::output(std::move(*status)) : ToolBodyOutcome::failed(std::move(status.error().message));
  });
}

}  // namespace zelt::automation
