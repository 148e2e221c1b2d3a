#include "ai/session/delegation/end.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "ai/session/delegation/delegation_record.hpp"
#include "ai/session/delegation/delivery.hpp"
#include "ai/session/delegation/end_seams.hpp"
#include "ai/session/delegation/reports.hpp"
#include "ai/session/delegation/result_body.hpp"
#include "ai/session/delegation/running_members.hpp"
#include "ai/session/delegation/workflow_nodes.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/turn_loop.hpp"
#include "ai/tasks/execution_plan.hpp"
#include "ai/tasks/task_board_ops.hpp"
#include "base/overloaded.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::delegation {

namespace {

constexpr std::string_view kEndLog = "ai.delegation";
constexpr std::string_view kAttemptLog = "ai.delegation.attempt";
constexpr std::size_t kExcerptChars = 80;
constexpr std::size_t kLastErrorChars = 160;
constexpr std::size_t kPlanNoteChars = 200;
constexpr std::size_t kBoardTitleChars = 60;

std::string board_task_id(std::string_view key) { return fmt::format("deleg-{}", key); }

// The text form of an optional value that is present and not blank after trimming.
std::optional<std::string> nonblank_trimmed(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const auto trimmed = base::trim_unicode_space(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// A failed attempt counts on the work item when the project, the item and a team are known.
void count_work_item_attempt(session::Session& session, const ActiveDelegation& entry, std::string_view detail) {
  const auto& root = session.config.project_root;
  const auto& team = entry.org_id ? entry.org_id : session.team_id;
  if (!root || !entry.work_item_id || !team) return;
  auto recorded = workspace_operations()->record_work_item_failure(*root, *team, *entry.work_item_id, detail);
  if (!recorded) {
    log::warn(kAttemptLog, fmt::format("work_item={} 自动记录失败: {}", *entry.work_item_id, recorded.error()));
    return;
  }
  log::warn(kAttemptLog, fmt::format("work_item={} attempts={}/{} last_error={}", *entry.work_item_id,
                                     recorded->attempts, recorded->max_attempts,
                                     base::prefix_chars(recorded->last_error, kLastErrorChars)));
}

std::string compose_result_body(const session::Session& session, const ActiveDelegation& entry, DelegationEnd end,
                                std::string_view detail, std::string_view title) {
  const bool english = session.in_english();
  const bool completed = end == DelegationEnd::Completed;
  const std::string summary = handoff_summary(detail, english);
  std::string body = result_body_header(end_icon(end), entry.agent_name, model_text(entry.last_model), title,
                                        entry.task, summary);
  body += files_written_note(summarize_delegation_progress(entry.messages()).files_written, summary, english);
  if (completed) body += completion_note(english);
  const WorktreeSettlement settlement{
      .uses_worktree = entry.worktree,
      .project_root = session.config.project_root,
      .org_id = session.org_id,
      .parent_agent_id = session.agent_id,
      .team_id = entry.org_id,
      .agent_id = entry.agent_id,
      .task = entry.task,
      .work_item_id = entry.work_item_id,
      .completed = completed,
      .english = english,
  };
  body += settle_delegation_worktree(settlement, *workspace_operations());
  return body;
}

DelegationRecord delegation_record(const session::Session& session, const ActiveDelegation& entry,
                                   DelegationEnd end, std::string_view detail) {
  // The parent's own team is not repeated on its records.
  std::optional<std::string> team = entry.org_id;
  if (team && team == session.team_id) team.reset();
  return DelegationRecord{entry.agent_id,         entry.agent_name,       entry.org_role,
                          entry.task,             std::string(detail),    end == DelegationEnd::Completed,
                          entry.tool_rounds,      entry.total_tool_calls, std::string(stop_reason(end)),
                          std::move(team)};
}

// The plan step bound to the delegation's work item takes its outcome.
void settle_plan_step(session::Session& session, const ActiveDelegation& entry, DelegationEnd end,
                      std::string_view detail) {
  const auto item = nonblank_trimmed(entry.work_item_id);
  if (!item || !session.execution_plan) return;
  auto& plan = *session.execution_plan;
  const auto step = std::find_if(plan.steps.begin(), plan.steps.end(),
                                 [&](const tasks::PlanStep& s) { return s.work_item_id == item; });
  if (step == plan.steps.end()) return;
  const std::string_view head = base::prefix_chars(detail, kPlanNoteChars);
  const std::uint64_t step_id = step->step_id;
  switch (end) {
    case DelegationEnd::Completed:
      tasks::complete_plan_step(plan, step_id, fmt::format("✅ 委派完成：{}", head));
      break;
    case DelegationEnd::Failed:
      tasks::fail_plan_step(plan, step_id, fmt::format("❌ 委派失败：{}", head));
      break;
    case DelegationEnd::Aborted:
    case DelegationEnd::CancelledAll:
      step->note = fmt::format("⏹ 委派中止：{}", head);
      break;
    case DelegationEnd::StoppedByLimit:
    case DelegationEnd::PausedByContext:
    case DelegationEnd::PausedByUser:
      step->note = fmt::format("⏸ 委派暂停：{}（可 resume 继续）", head);
      break;
  }
  log::info(kEndLog, fmt::format("plan step {} ← delegation work_item={} end={}", step_id, *item, end_name(end)));
}

}  // namespace

void finish_delegation_attempt(session::Session& session, const ActiveDelegation& entry, DelegationEnd end,
                               std::string_view detail, std::string_view title, const base::WallClock& clock) {
  session::keep_unrepeatable_call_keys(session.completed_call_keys);
  publish_running_members(session);
  const std::string excerpt(base::prefix_chars(detail, kExcerptChars));
  const bool completed = end == DelegationEnd::Completed;

  if (end == DelegationEnd::Failed || end == DelegationEnd::StoppedByLimit || end == DelegationEnd::PausedByContext)
    count_work_item_attempt(session, entry, detail);
  if (completed)
    remember_completed_delegation(session.completed_delegations,
                                  {entry.agent_id, entry.agent_name, normalize_task_text(entry.task), entry.task,
                                   session.conversation.turn_count});

  if (auto* registry = session.delegation_registry.get()) {
    tasks::release_delegation_handle(*registry, entry.map_key);
    if (completed) {
      mark_delegation_completed(*registry, entry.map_key, excerpt);
    } else {
      mark_delegation_failed(*registry, entry.map_key, detail);
    }
  }
  if (completed) {
    update_delegation_board_task(session, entry.map_key, board_update::Done{excerpt});
  } else {
    update_delegation_board_task(session, entry.map_key, board_update::Failed{std::string(detail)});
  }

  const std::string body = compose_result_body(session, entry, end, detail, title);
  // A delegation that ended before its sub-agent's first reply never ran: its end, not the
  // acknowledgement that it runs, is what the parent reads.
  deliver_delegation_result(session, entry.agent_id, entry.agent_name, entry.parent_tool_call_id, body, clock,
                            entry.answered ? Acknowledgement::Keep : Acknowledgement::Replace);
  inject_delegation_results(session, clock);

  session.delegations.push_back(delegation_record(session, entry, end, detail));
  if (session.config.task.workflow_auto_advance) record_workflow_node_result(session, entry.task, end, detail);

  if (end == DelegationEnd::Failed) session.delegation_any_failed = true;
  if (session.active_delegations.empty()) session.delegation_results_ready = true;

  auto message = chat::ui_text_message(chat::UiRole::System,
                                       fmt::format("[{}]{}\n{}", title, model_text(entry.last_model), detail));
  message.agent_id = entry.agent_id;
  session.mutable_ui_messages().push_back(std::move(message));

  settle_plan_step(session, entry, end, detail);
  session::services_of(session).sync_workflow_state(session);
}

void add_delegation_board_task(session::Session& session, std::string_view key, std::string_view agent_name,
                               std::string_view task, std::optional<std::string_view> status) {
  const auto& board = session.task_board;
  const std::string id = board_task_id(key);
  if (!tasks::board_has_task(board, id))
    tasks::switch_board_conversation(board, tasks::kChatTurnTaskTitle, tasks::kChatTurnTaskId,
                                     session.conversation_id);
  const std::string title = fmt::format("📤 委派: {}", base::cut_chars(task, kBoardTitleChars, "…"));
  if (!tasks::board_has_task(board, id))
    tasks::sync_background_task_board(board, tasks::kChatTurnTaskId, id, title, agent_name);
  if (status) tasks::set_board_task_detail(board, id, *status);
}

void update_delegation_board_task(session::Session& session, std::string_view key,
                                  const DelegationBoardUpdate& update, const std::optional<std::string>& text) {
  const auto& board = session.task_board;
  const std::string id = board_task_id(key);
  if (!tasks::board_has_task(board, id)) return;
  const auto start_with = [&](std::string detail) {
    tasks::start_board_task(board, id);
    tasks::set_board_task_detail(board, id, detail);
  };
  std::visit(base::Overloaded{
                 [&](const board_update::Thinking& u) { start_with(u.text.value_or(text.value_or("🧠 思考中"))); },
                 [&](const board_update::Tool& u) {
                   start_with(u.detail ? fmt::format("🔧 {}: {}", u.name, *u.detail) : fmt::format("🔧 {}", u.name));
                 },
                 [&](const board_update::AwaitingApproval& u) {
                   start_with(fmt::format("⏳ 等待授权 ({} 项)", u.count));
                 },
                 [&](const board_update::Done& u) { tasks::set_board_task_result(board, id, u.text); },
                 [&](const board_update::Failed& u) { tasks::apply_board_task_update(board, id, u.text); },
             },
             update);
}

}  // namespace zelt::delegation
