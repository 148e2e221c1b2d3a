#include "ai/session/plan_actions.hpp"

#include <algorithm>
#include <span>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "ai/conversation/turn_journal.hpp"
#include "ai/self_evolution/deviation_log.hpp"
#include "ai/session/decision_notes.hpp"
#include "ai/config/folder_authorisation.hpp"
#include "ai/session/remote_progress.hpp"
#include "ai/session/reply_utils.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/session_trace.hpp"
#include "ai/session/task_notices.hpp"
#include "ai/session/turn_journal.hpp"
#include "ai/session/write_path_scope.hpp"
#include "ai/tasks/plan_evidence.hpp"
#include "ai/tasks/plan_task_contract.hpp"
#include "ai/tasks/task_board_ops.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::session {

namespace {

using nlohmann::json;

constexpr std::string_view kForceLine = "force=true";

constexpr std::string_view kEmptyCreate =
    "❌ 执行计划为空，未创建：`detail` 需要 JSON 步骤数组，形如 [{\"description\": \"先读 X\", \"expected_tool\": "
    "\"read_file\"}, …]。（每步必须有非空的 `description`；`title` 会被当作描述兜底。）请重新调用 "
    "update_workflow(mode=plan, action=create) 并带上步骤。                            "
    "**如果是因为目标本身没说清**（不知道要动哪个文件/做到什么程度），                            "
    "别硬编一个计划 —— 用 `ask_user` 问一句（带 assumed_default）。";

constexpr std::string_view kEmptyRevise =
    "❌ 修订后的计划为空，未应用：`detail` 需要非空的 JSON 步骤数组（每步至少要有 `description` 或 "
    "`title`）。**若是目标没说清**，用 `ask_user` 问一句，别硬编步骤。";

constexpr std::string_view kConflictHead =
    "❌ 规划器冲突：活跃/暂停委派的 work_item 未再绑定，计划未应用。保留绑定后 revise，或传 force=true 强制覆盖。";

std::int64_t now_secs() { return static_cast<std::int64_t>(base::unix_secs_at(std::chrono::system_clock::now())); }

bool has_description(const std::vector<tasks::PlanStep>& steps) {
  return std::any_of(steps.begin(), steps.end(),
                     [](const tasks::PlanStep& s) { return !base::is_unicode_blank(s.description); });
}

// The evidence of a complete: the detail's `evidence` value, a detail object that is evidence
// itself, else a non-blank plain detail as manual evidence.
std::optional<tasks::PlanEvidence> completion_evidence(std::string_view detail) {
  if (auto evidence = tasks::parse_single_evidence(detail)) return evidence;
  // An object that names evidence the reader refuses is no manual evidence either.
  if (tasks::names_plan_evidence(json::parse(detail, nullptr, false))) return std::nullopt;
  const auto trimmed = base::trim_unicode_space(detail);
  if (trimmed.empty()) return std::nullopt;
  tasks::PlanEvidence manual;
  manual.kind = "manual";
  manual.summary = std::string(trimmed);
  return manual;
}

bool plan_awaits_approval(const Session& session) {
  const auto& task = session.config.task;
  return task.require_plan_approval || task.plan_mode == config::PlanMode::Explore ||
         (!session.scheduled_context && session.plan_mode);
}

void rebuild_contract(Session& session, std::string_view goal) {
  const auto& root = session.config.project_root;
  session.task_contract = tasks::build_plan_task_contract(
      goal, *session.execution_plan, root ? std::optional<std::string_view>(*root) : std::nullopt, now_secs());
}

std::string current_goal(const Session& session) { return session.current_user_text.value_or(std::string()); }

void journal_plan_step(const Session& session, const PlanPayload& payload, std::string_view status,
                       std::string_view reply) {
  if (session.conversation_id.empty() || session.turn_id.empty()) return;
  auto entry = make_journal_entry(session, conversation::JournalKind::PlanStep);
  entry.action = std::string(base::trim_unicode_space(payload.action));
  entry.step_id = tasks::parse_step_number(base::trim_unicode_space(payload.step_line));
  entry.status = std::string(status);
  if (status == "rejected") entry.error = conversation::redact_and_truncate_500(reply);
  commit_journal_entry(entry);
}

std::string step_description(const Session& session, std::uint64_t id) {
  const auto* step = tasks::find_plan_step(session.execution_plan->steps, id);
  return step != nullptr ? step->description : std::string();
}

// The step of the payload, when there is a plan, the id was read and a step has it.
const tasks::PlanStep* payload_step(const Session& session, const PlanPayload& p) {
  if (!session.execution_plan || !p.step_id) return nullptr;
  return tasks::find_plan_step(session.execution_plan->steps, *p.step_id);
}

// "步骤 {id}/{total} {what}：{description}" to the turn's chat, for a step that exists.
void step_progress(Session& session, const PlanPayload& p, std::string_view what) {
  const auto* step = payload_step(session, p);
  if (step == nullptr) return;
  send_tool_progress(session, fmt::format("步骤 {}/{} {}：{}", *p.step_id, session.execution_plan->total, what,
                                          step->description));
}

}  // namespace

bool start_next_plan_step(Session& session) {
  if (!session.execution_plan) return false;
  tasks::ExecutionPlan& plan = *session.execution_plan;
  if (std::any_of(plan.steps.begin(), plan.steps.end(), [](const tasks::PlanStep& step) {
        return std::holds_alternative<tasks::step_status::InProgress>(step.status);
      }))
    return false;
  const tasks::PlanStep* next = tasks::first_ready_step(plan);
  if (next == nullptr) return false;
  const std::uint64_t id = next->step_id;
  const std::string description = next->description;
  tasks::mark_step_in_progress(plan, id);
  send_tool_progress(session, fmt::format("步骤 {}/{} 开始：{}", id, plan.total, description));
  return true;
}

namespace {

// The Drift Guard's look at the files written since the last milestone, when a step completes in
// an attended session with a conversation, a workspace and a task contract. Only a warning or a
// block is reported (alert, summary, a system message and a chat note); information alone moves
// the cursor and nothing else.
void drift_guard_milestone(Session& session) {
  if (session.scheduled_context || session.conversation_id.empty() || !session.task_contract) return;
  const auto root = config::resolve_workspace_root(session.config);
  if (!root) return;
  auto& tracking = session.turn_tracking;
  const auto& changed = tracking.evidence.written_files;
  if (changed.size() <= tracking.milestone_cursor) return;
  const std::span<const std::string> fresh(changed.begin() + static_cast<std::ptrdiff_t>(tracking.milestone_cursor),
                                           changed.end());
  const auto& plan = session.execution_plan;
  const auto report =
      check_write_path_scope(session.task_contract->constraints, fresh, *root, plan ? &*plan : nullptr);
  tracking.milestone_cursor = changed.size();
  if (std::none_of(report.findings.begin(), report.findings.end(),
                   [](const DriftFinding& f) { return f.severity != DriftSeverity::Info; }))
    return;
  const std::string headline = drift_summary(report);
  session.drift_guard.alert = true;
  session.drift_guard.last_summary = headline;
  session.mutable_ui_messages().push_back(
      chat::ui_text_message(chat::UiRole::System, "🧭 Drift Guard（milestone）\n" + format_drift_guard_report(report)));
  send_progress_note(session, "🧭", headline);
}

struct Outcome {
  std::string reply;
  std::string status;  // empty: unknown action, nothing journalled
};

Outcome create_or_revise(Session& session, const PlanPayload& p, bool revise) {
  const auto steps = tasks::parse_plan_steps(p.detail);
  if (!has_description(steps)) return {std::string(revise ? kEmptyRevise : kEmptyCreate), "rejected"};
  if (auto refusal = check_plan_conflicts(session, steps, p.force)) return {std::move(*refusal), "rejected"};
  const std::string warnings = note_plan_conflicts(session, steps);
  const auto evidence = tasks::parse_step_evidence_map(p.detail);
  const std::string goal =
      revise && session.task_contract ? session.task_contract->goal : current_goal(session);
  if (revise && session.execution_plan)
    tasks::revise_execution_plan(*session.execution_plan, steps);
  else
    session.execution_plan = tasks::new_execution_plan(steps, now_secs());
  session.execution_plan->evidence = evidence;
  rebuild_contract(session, goal);
  auto& services = services_of(session);
  if (revise) {
    append_decision_note(session.conversation.decision_log, conversation::DecisionSource::Plan,
                         fmt::format("执行计划修订 v{}（{} 步）", session.execution_plan->version, steps.size()),
                         std::max<std::size_t>(session.config.memory.decision_log_max_entries, 1));
  }
  if (plan_awaits_approval(session)) {
    session.plan_pending = true;
    session.plan_approved = false;
  }
  if (!revise && session.config.task.session_trace)
    append_session_trace(session.config, "plan", json{{"action", "create"}, {"steps", steps.size()}});
  services.sync_workflow_state(session);
  if (!revise && !session.scheduled_context) {
    if (const auto text = render_plan_for_channels(session); !text.empty()) push_plan_to_channels(session, text);
  }
  if (revise)
    return {fmt::format("📋 执行计划已修订（v{} · {} 步）{}", session.execution_plan->version, steps.size(), warnings),
            "revised"};
  return {fmt::format("📋 执行计划已创建（{} 步）{}", steps.size(), warnings), "created"};
}

Outcome complete_step(Session& session, const PlanPayload& p) {
  const auto evidence = completion_evidence(p.detail);
  if (session.execution_plan && p.step_id) {
    auto& plan = *session.execution_plan;
    if (evidence) plan.evidence[*p.step_id].push_back(*evidence);
    if (session.config.task.completion_criteria.level == config::DodLevel::High &&
        tasks::step_evidence(plan, *p.step_id).empty())
      return {fmt::format("❌ 步骤 {} 未记录验证证据，不能标完成。请先在 detail 传入 "
                          "{{\"evidence\":{{\"kind\":\"command\",\"summary\":\"...\",\"command\":\"...\",\"exit_code\":0}}}}"
                          "，或把证据写进计划步骤的 evidence 数组。",
                          *p.step_id),
              "rejected"};
    std::optional<std::string> note;
    if (evidence && !evidence->summary.empty())
      note = evidence->summary;
    else if (!p.detail.empty())
      note = p.detail;
    const bool found = tasks::find_plan_step(plan.steps, *p.step_id) != nullptr;
    const std::string description = step_description(session, *p.step_id);
    tasks::complete_plan_step(plan, *p.step_id, note);
    if (found) {
      tasks::complete_board_tasks_by_title(session.task_board, description, p.detail);
      send_tool_progress(session, fmt::format("步骤 {}/{} 完成（{}/{}）：{}", *p.step_id, plan.total, plan.completed,
                                              plan.total, description));
    }
  }
  drift_guard_milestone(session);
  services_of(session).sync_workflow_state(session);
  return {fmt::format("✅ 步骤 {} 已完成", p.step_line), "completed"};
}

Outcome dispatch(Session& session, const PlanPayload& p) {
  const auto& a = p.action;
  const bool have = session.execution_plan && p.step_id;
  if (a == "fail") {
    if (have) tasks::fail_plan_step(*session.execution_plan, *p.step_id, p.detail);
    step_progress(session, p, "失败");
    return {fmt::format("❌ 步骤 {} 失败: {}", p.step_line, p.detail), "failed"};
  }
  if (a == "skip") {
    if (have) tasks::skip_plan_step(*session.execution_plan, *p.step_id);
    step_progress(session, p, "已跳过");
    return {fmt::format("⏭ 步骤 {} 已跳过", p.step_line), "skipped"};
  }
  if (a == "start") {
    if (have) tasks::mark_step_in_progress(*session.execution_plan, *p.step_id);
    step_progress(session, p, "开始");
    return {fmt::format("▶ 步骤 {} 已开始", p.step_line), "in_progress"};
  }
  if (a == "clear") {
    session.execution_plan.reset();
    session.task_contract.reset();
    session.plan_pending = false;
    session.plan_approved = false;
    return {"🗑 执行计划已清除", "cleared"};
  }
  if (a == "create") return create_or_revise(session, p, false);
  if (a == "revise") return create_or_revise(session, p, true);
  if (a == "complete") return complete_step(session, p);
  return {fmt::format("未知计划动作: {}", a), ""};
}

}  // namespace

PlanPayload read_plan_payload(std::string_view payload) {
  PlanPayload p;
  const auto first = payload.find('\n');
  p.action = std::string(payload.substr(0, first));
  if (first == std::string_view::npos) return p;
  std::string_view rest = payload.substr(first + 1);
  const auto second = rest.find('\n');
  p.step_line = std::string(rest.substr(0, second));
  p.step_id = tasks::parse_step_number(p.step_line);
  if (second == std::string_view::npos) return p;
  rest = rest.substr(second + 1);
  while (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
  if (rest == kForceLine) {
    p.force = true;
    rest = {};
  } else if (rest.size() > kForceLine.size() && rest.ends_with(kForceLine) &&
             rest[rest.size() - kForceLine.size() - 1] == '\n') {
    p.force = true;
    rest.remove_suffix(kForceLine.size() + 1);
  }
  p.detail = std::string(rest);
  return p;
}

std::string apply_plan_action(Session& session, std::string_view payload) {
  const auto p = read_plan_payload(payload);
  static constexpr std::string_view kKnown[] = {"fail", "skip", "start", "clear", "create", "revise", "complete"};
  if (std::find(std::begin(kKnown), std::end(kKnown), p.action) != std::end(kKnown)) session.plan_carried_over = false;
  auto outcome = dispatch(session, p);
  if (!outcome.status.empty()) journal_plan_step(session, p, outcome.status, outcome.reply);
  return std::move(outcome.reply);
}

std::optional<std::string> check_plan_conflicts(Session& session, const std::vector<tasks::PlanStep>& steps,
                                                bool force) {
  if (force) return std::nullopt;
  std::vector<std::string> blocking;
  for (const auto& finding : tasks::validate_execution_plan(steps, collect_background_agents(session)))
    if (finding.kind == "active_work_item_unbound") blocking.push_back(finding.message);
  if (blocking.empty()) return std::nullopt;
  (void)note_plan_conflicts(session, steps);
  return fmt::format("{}\n{}", kConflictHead, fmt::join(blocking, "\n"));
}

std::string note_plan_conflicts(Session& session, const std::vector<tasks::PlanStep>& steps) {
  const auto findings = tasks::validate_execution_plan(steps, collect_background_agents(session));
  if (findings.empty()) return {};
  std::vector<std::string> lines;
  for (const auto& finding : findings) {
    const std::string fact = fmt::format("规划器冲突：{}", finding.message);
    if (std::find(session.noted_facts.begin(), session.noted_facts.end(), fact) == session.noted_facts.end())
      session.noted_facts.push_back(fact);
    self_evolution::Deviation deviation;
    deviation.ts = now_secs();
    deviation.source = self_evolution::DeviationSource::Interactive;
    deviation.assertion = fmt::format("planner_conflict:{}", finding.kind);
    deviation.trajectory_id = fmt::format("soul/{}", session.agent_id);
    deviation.actual = finding.message;
    if (auto written = self_evolution::append_deviation(deviation); !written)
      log::warn("ai.session", fmt::format("写入偏差记录失败: {}", written.error().message));
    lines.push_back(fmt::format("⚠ {}", finding.message));
  }
  return fmt::format("\n{}", fmt::join(lines, "\n"));
}

}  // namespace zelt::session
