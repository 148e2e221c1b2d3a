#include "ai/session/task_notices.hpp"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "ai/provider/text_case.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "base/text_ellipsis.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "base/overloaded.hpp"

namespace zelt::session {

namespace {

constexpr std::string_view kBoardHeading = "## 当前任务面板";
constexpr std::string_view kBoardRule =
    "**⚠️ 已完成(✅)的任务禁止重新执行。🔄/⏸ 是上一轮留下的状态，不构成本轮指令：仅当用户当前消息明确要求继续时才处理；"
    "否则先回答当前问题，不要自动接着做旧任务。不要创建与已完成任务重复的子任务。**";
constexpr std::string_view kUnconfirmedParagraph =
    "**❓ 未确认 —— 上一个回合结束时它还是「进行中」，系统手里并没有「做完了」的证据（既不是完成、也不是失败）。"
    "先用工具核实（读文件 / 跑测试 / 查输出）再下结论：做完就标 ✅，没做完就接着做，做不了就标 ❌ 或 🚫。"
    "不要当成已完成，也不要整段重做。**仅当本轮指令与它相关时才处理**；否则先响应用户当前要求，别把旧任务当成新指令。**";
constexpr std::string_view kBoardTip =
    "💡 读/写/测试等工具进度由系统自动同步。仅复杂多步任务才需 `update_workflow(mode=task)` 建立里程碑；"
    "简单问答/单封邮件不必调用。";
constexpr std::string_view kCarriedOverPlanTip =
    "💡 这是**之前回合**留下的计划，不是本轮用户指令。仅当用户当前消息**明确要求**继续/执行该计划时才推进；"
    "否则先处理当前指令，不要自动接着做。用户明确要求继续后，用 update_workflow(mode=plan, action=…) 更新步骤。";
constexpr std::string_view kPlanTip =
    "💡 按计划逐步执行，完成后用 update_workflow(mode=plan, action=complete|fail|skip) 更新步骤；"
    "medium/high DoD 完成时需在 detail 带 evidence 对象。";

std::string trimmed(std::string_view text) {
  if (!base::is_valid_utf8(text)) return std::string(text);
  return std::string(base::trim_unicode_space(text));
}

bool is_obsolete(const tasks::TaskItem& task) {
  return std::holds_alternative<tasks::task_status::Obsolete>(task.status);
}
bool is_unconfirmed(const tasks::TaskItem& task) {
  return std::holds_alternative<tasks::task_status::Unconfirmed>(task.status);
}

std::string task_label(const tasks::TaskStatus& status) {
  namespace s = tasks::task_status;
  return std::visit(base::Overloaded{
                        [](const s::Pending&) { return std::string("⏸ 待处理"); },
                        [](const s::InProgress&) { return std::string("🔄 进行中"); },
                        [](const s::Completed&) { return std::string("✅ 已完成"); },
                        [](const s::Failed& f) { return fmt::format("❌ 失败: {}", f.reason); },
                        [](const s::Blocked& b) { return fmt::format("🚫 阻塞: {}", b.reason); },
                        [](const s::Obsolete&) { return std::string("🚫 已过时"); },
                        [](const s::Unconfirmed&) { return std::string("❓ 未确认"); },
                    },
                    status);
}

std::string_view child_icon(const tasks::TaskStatus& status) {
  namespace s = tasks::task_status;
  return std::visit(base::Overloaded{
                        [](const s::Pending&) { return std::string_view("⏸"); },
                        [](const s::InProgress&) { return std::string_view("🔄"); },
                        [](const s::Completed&) { return std::string_view("✅"); },
                        [](const s::Failed&) { return std::string_view("❌"); },
                        [](const s::Blocked&) { return std::string_view("🚫"); },
                        [](const s::Obsolete&) { return std::string_view("🚫"); },
                        [](const s::Unconfirmed&) { return std::string_view("❓"); },
                    },
                    status);
}

// Untagged tasks (no conversation id, or an empty one) show everywhere; tagged ones only while
// the board is bound to their conversation.
bool is_visible(const tasks::TaskItem& task, const std::optional<std::string>& current) {
  if (is_obsolete(task)) return false;
  const bool untagged = !task.conversation_id || task.conversation_id->empty();
  if (untagged) return true;
  return current && *task.conversation_id == *current;
}

std::string estimate_part(const tasks::PlanStep& step) {
  if (step.expected_tool_calls && step.context_need)
    return fmt::format("（预计 ~{} 次工具 · {}）", *step.expected_tool_calls, *step.context_need);
  if (step.expected_tool_calls) return fmt::format("（预计 ~{} 次工具）", *step.expected_tool_calls);
  if (step.context_need) return fmt::format("（context {}）", *step.context_need);
  return {};
}

std::string evidence_part(const tasks::ExecutionPlan& plan, const tasks::PlanStep& step) {
  const auto found = plan.evidence.find(step.step_id);
  if (found == plan.evidence.end() || found->second.empty()) return {};
  const auto& entries = found->second;
  std::vector<std::string> summaries;
  for (std::size_t i = 0; i < entries.size() && i < 2; ++i) summaries.push_back(entries[i].summary);
  return fmt::format(" [证据: {}{}]", fmt::join(summaries, "；"), entries.size() >= 3 ? "…" : "");
}

std::string step_line(const tasks::ExecutionPlan& plan, const tasks::PlanStep& step) {
  if (const auto* failed = std::get_if<tasks::step_status::Failed>(&step.status))
    return fmt::format("- ❌ {}: {}", step.description, failed->reason);
  const std::string tool = step.expected_tool ? fmt::format(" → {}", *step.expected_tool) : std::string();
  return fmt::format("- {} {}{}{}{}", plan_step_icon(step.status), step.description, tool, estimate_part(step),
                     evidence_part(plan, step));
}

std::string approval_label(const std::optional<std::string>& approved_by) {
  if (!approved_by) return "待确认";
  if (*approved_by == "user") return "用户已确认";
  if (*approved_by == "plan") return "由计划派生";
  return *approved_by;
}

}  // namespace

std::string_view plan_step_icon(const tasks::StepStatus& status) {
  namespace s = tasks::step_status;
  return std::visit(base::Overloaded{
                        [](const s::Pending&) { return std::string_view("⏸"); },
                        [](const s::InProgress&) { return std::string_view("🔄"); },
                        [](const s::Completed&) { return std::string_view("✅"); },
                        [](const s::Skipped&) { return std::string_view("⏭"); },
                        [](const s::Failed&) { return std::string_view("❌"); },
                    },
                    status);
}

std::string render_task_board_notice(const Session& session) {
  return render_task_board_notice(session, static_cast<std::int64_t>(base::unix_now_secs()));
}

std::string render_task_board_notice(const Session& session, std::int64_t now_secs) {
  if (!session.task_board) return {};
  const std::vector<tasks::TaskItem> board = tasks::snapshot_task_board(session.task_board);
  if (board.empty()) return {};
  const std::optional<std::string> current = tasks::board_conversation_id(session.task_board);
  std::vector<const tasks::TaskItem*> visible;
  for (const auto& task : board)
    if (is_visible(task, current)) visible.push_back(&task);
  if (visible.empty()) return {};

  const bool any_unconfirmed = std::any_of(visible.begin(), visible.end(), [](const tasks::TaskItem* task) {
    return is_unconfirmed(*task) || std::any_of(task->children.begin(), task->children.end(), is_unconfirmed);
  });
  std::vector<std::string> lines{std::string(kBoardHeading), std::string(kBoardRule)};
  if (any_unconfirmed) lines.emplace_back(kUnconfirmedParagraph);
  for (const tasks::TaskItem* task : visible) {
    lines.push_back(fmt::format("- {}: {} ({})", task_label(task->status), task->title,
                                tasks::format_elapsed_ago(now_secs - task->created_at_secs)));
    for (const auto& child : task->children) {
      const std::string detail = child.detail.empty() ? std::string() : fmt::format(" → {}", child.detail);
      lines.push_back(fmt::format("    {} {}{}", child_icon(child.status), child.title, detail));
    }
  }
  lines.emplace_back(kBoardTip);
  return fmt::format("{}", fmt::join(lines, "\n"));
}

std::string render_plan_notice(const Session& session) {
  if (!session.execution_plan) return {};
  const tasks::ExecutionPlan& plan = *session.execution_plan;
  std::vector<std::string> lines{fmt::format("\n\n## 当前执行计划\n{}", tasks::format_plan_progress(plan))};
  for (const auto& step : plan.steps) lines.push_back(step_line(plan, step));
  for (const auto& warning : tasks::check_plan_delegations(plan.steps, collect_background_agents(session)))
    lines.push_back(fmt::format("⚠ {}", warning));
  lines.emplace_back(session.plan_carried_over ? kCarriedOverPlanTip : kPlanTip);
  return fmt::format("{}", fmt::join(lines, "\n"));
}

std::string render_task_contract(const tasks::TaskContract& contract) {
  constexpr std::size_t kListedCriteria = 8;
  std::string out = "\n\n## 当前任务契约\n";
  out += fmt::format("目标: {}\n", base::truncate_with_ellipsis(contract.goal, 300));
  if (!contract.acceptance.empty()) {
    std::vector<std::string> criteria;
    for (std::size_t i = 0; i < contract.acceptance.size() && i < kListedCriteria; ++i) {
      const auto& criterion = contract.acceptance[i];
      criteria.push_back(fmt::format("{}) {}", criterion.id, base::truncate_with_ellipsis(criterion.description, 120)));
    }
    const std::string more = contract.acceptance.size() > kListedCriteria
                                 ? fmt::format("；…等 {} 项", contract.acceptance.size())
                                 : std::string();
    out += fmt::format("验收: {}{}\n", fmt::join(criteria, "；"), more);
  }
  const auto& constraints = contract.constraints;
  std::vector<std::string> parts;
  if (!constraints.allowed_paths.empty())
    parts.push_back(fmt::format("允许路径 {}", fmt::join(constraints.allowed_paths, ", ")));
  if (!constraints.non_goals.empty()) parts.push_back(fmt::format("非目标 {}", fmt::join(constraints.non_goals, ", ")));
  if (!constraints.forbidden.empty()) parts.push_back(fmt::format("禁止 {}", fmt::join(constraints.forbidden, ", ")));
  if (!parts.empty()) out += fmt::format("约束: {}\n", fmt::join(parts, "；"));
  const auto& policy = contract.iteration_policy;
  out += fmt::format("迭代: 最多 {} 次尝试 / {} 次验证重试；失败动作 {}\n", policy.max_attempts,
                     policy.max_verify_retries, policy.on_failure);
  out += fmt::format("状态: v{} · 来源 {} · {}\n", contract.version, contract.source,
                     approval_label(contract.approved_by));
  return out;
}

std::vector<tasks::BoundDelegation> collect_background_agents(const Session& session) {
  std::vector<tasks::BoundDelegation> bound;
  for (const auto& delegation : services_of(session).background_delegations(session)) {
    std::string work_item = trimmed(delegation.work_item_id);
    if (work_item.empty()) continue;
    bound.push_back({std::move(work_item), delegation.delegation_id});
  }
  return bound;
}

}  // namespace zelt::session
