#include <array>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/scheduled_task/task_tools.hpp"
#include "ai/tasks/run_registry.hpp"
#include "ai/tasks/schedule_time.hpp"
#include "ai/tasks/task_checkpoint.hpp"
#include "ai/tasks/task_store.hpp"
#include "ai/tool_catalog/execute/tool_body_registry.hpp"
#include "ai/tool_catalog/execute/tool_context.hpp"
#include "base/utf8.hpp"

namespace zelt::scheduled_task {
namespace {

enum class ManageOp { Enable, Disable, Pause, Resume, Delete, RunNow, Cancel, Preempt, ClearCheckpoint };

struct ManageWord {
  std::string_view word;
  ManageOp op;
};

// The words accepted for each operation, compared exactly after trimming.
constexpr std::array kManageWords{
    ManageWord{"enable", ManageOp::Enable},       ManageWord{"on", ManageOp::Enable},
    ManageWord{"开启", ManageOp::Enable},         ManageWord{"启用", ManageOp::Enable},
    ManageWord{"disable", ManageOp::Disable},     ManageWord{"off", ManageOp::Disable},
    ManageWord{"关闭", ManageOp::Disable},        ManageWord{"停用", ManageOp::Disable},
    ManageWord{"pause", ManageOp::Pause},         ManageWord{"暂停", ManageOp::Pause},
    ManageWord{"resume", ManageOp::Resume},       ManageWord{"恢复", ManageOp::Resume},
    ManageWord{"delete", ManageOp::Delete},       ManageWord{"remove", ManageOp::Delete},
    ManageWord{"删除", ManageOp::Delete},         ManageWord{"run_now", ManageOp::RunNow},
    ManageWord{"run", ManageOp::RunNow},          ManageWord{"立即执行", ManageOp::RunNow},
    ManageWord{"cancel", ManageOp::Cancel},       ManageWord{"取消", ManageOp::Cancel},
    ManageWord{"停止", ManageOp::Cancel},         ManageWord{"preempt", ManageOp::Preempt},
    ManageWord{"抢占", ManageOp::Preempt},        ManageWord{"暂停运行", ManageOp::Preempt},
    ManageWord{"clear_checkpoint", ManageOp::ClearCheckpoint},
    ManageWord{"discard_checkpoint", ManageOp::ClearCheckpoint},
    ManageWord{"丢弃检查点", ManageOp::ClearCheckpoint},
};

constexpr std::string_view kManageOps = "enable|disable|pause|resume|delete|run_now|cancel|preempt|clear_checkpoint";

std::optional<ManageOp> manage_op_of(std::string_view word) {
  for (const ManageWord& entry : kManageWords)
    if (entry.word == word) return entry.op;
  return std::nullopt;
}

Result<std::string> manage_failure(std::string text) { return std::unexpected(Error(std::move(text))); }

}  // namespace

Result<std::string> manage_ai_task(const nlohmann::json& arguments) {
  std::string sub_action;
  if (const auto named = tools::optional_str_arg(arguments, "sub_action")) {
    sub_action = base::trim_unicode_space(*named);
  } else if (const auto older = tools::optional_str_arg(arguments, "action"); older && *older != "manage") {
    sub_action = base::trim_unicode_space(*older);
  }
  if (sub_action.empty())
    return manage_failure(fmt::format("缺少 `sub_action`（manage 时）或 `action`（旧形状）：{}", kManageOps));
  const auto raw_id = tools::optional_str_arg(arguments, "task_id");
  const std::string id = raw_id ? std::string(base::trim_unicode_space(*raw_id)) : std::string();
  if (id.empty()) return manage_failure("缺少 `task_id`");

  tasks::AiTaskStore store = tasks::load_task_store();
  const tasks::AiTask* found = tasks::find_task_by_id(store.tasks, id);
  if (!found) return manage_failure(fmt::format("任务不存在: {}", id));
  // What the texts tell is the state before the change.
  const std::string name = found->name;
  const bool enabled = found->enabled;
  const tasks::TaskSchedule schedule = found->schedule;

  const auto op = manage_op_of(sub_action);
  if (!op) return manage_failure(fmt::format("未知 action: {}（支持 {}）", sub_action, kManageOps));
  const std::string missing = fmt::format("任务不存在: {}", id);
  switch (*op) {
    case ManageOp::Enable:
      tasks::set_task_enabled(store, id, true);
      return fmt::format("✅ 已启用定时任务「{}」({})\n调度: {}\n关闭后不会再执行；重新启用后按下次时间点运行。无需重启，≤15 秒生效。",
                         name, id, tasks::describe_task_schedule(schedule));
    case ManageOp::Disable:
      tasks::set_task_enabled(store, id, false);
      return fmt::format(
          "⏸ 已关闭定时任务「{}」({})\n之后不会再调度执行（工作流 YAML 同步也不会自动重新打开）。\n若要彻底删除请用 action=delete。无需重启，≤15 秒生效。",
          name, id);
    case ManageOp::Pause:
      if (!tasks::pause_task(store, id)) return manage_failure(missing);
      return fmt::format(
          "⏸ 已暂停定时任务「{}」({})\n暂停只停止后续调度；正在运行的那次如需中断请用 action=cancel。恢复用 action=resume。≤15 秒生效。",
          name, id);
    case ManageOp::Resume:
      if (!tasks::resume_task(store, id)) return manage_failure(missing);
      return fmt::format("▶ 已恢复定时任务「{}」({})\n按当前时间重算下次执行；暂停期间错过的时间不补跑。{}", name, id,
                         enabled ? "" : "\n注意：任务仍处于 enabled=false，需先 action=enable。");
    case ManageOp::Delete:
      tasks::delete_task(store, id);
      return fmt::format("🗑 已删除定时任务「{}」({})（≤15 秒生效，无需重启）", name, id);
    case ManageOp::RunNow:
      if (!enabled)
        return manage_failure(fmt::format("任务「{}」当前已关闭。请先 action=enable，或确认是否要删除。", name));
      if (!tasks::run_task_now(store, id)) return manage_failure("排队失败");
      return fmt::format("▶ 已排队立即执行「{}」({})", name, id);
    case ManageOp::Cancel:
      if (!tasks::cancel_running_task(id)) return manage_failure(fmt::format("任务「{}」当前没有在运行。", name));
      return fmt::format("⏹ 已请求取消「{}」({})；执行器会在安全点停止当前 attempt，不再自动重试。", name, id);
    case ManageOp::Preempt:
      if (!tasks::preempt_task(id)) return manage_failure(missing);
      return fmt::format(
          "⏸ 已抢占「{}」({})：后续调度暂停，当前 attempt 在安全点停止并保留检查点；恢复用 action=resume 或 run_now。", name,
          id);
    case ManageOp::ClearCheckpoint:
      if (!tasks::discard_task_checkpoint(id)) return manage_failure(fmt::format("任务「{}」没有可丢弃的检查点。", name));
      return fmt::format("🧹 已丢弃「{}」({}) 的续跑检查点；下一次运行从新会话开始。", name, id);
  }
  return manage_failure(fmt::format("未知 action: {}（支持 {}）", sub_action, kManageOps));
}

void register_task_tool_bodies() {
  using tools::ToolBodyCall;
  using tools::ToolBodyOutcome;
  const auto outcome_of = [](Result<std::string> reply) {
    return reply ? ToolBodyOutcome::output(std::move(*reply)) : ToolBodyOutcome::failed(std::move(reply.error().message));
  };
  tools::register_tool_body("schedule_ai_task", tools::ToolRoad::Dispatcher, [outcome_of](const ToolBodyCall& call) {
    return outcome_of(
        schedule_ai_task(tools::context_config(call.context), tools::effective_agent_id(call.context), call.arguments));
  });
  tools::register_tool_body("manage_ai_task", tools::ToolRoad::Dispatcher,
                            [outcome_of](const ToolBodyCall& call) { return outcome_of(manage_ai_task(call.arguments)); });
}

}  // namespace zelt::scheduled_task
