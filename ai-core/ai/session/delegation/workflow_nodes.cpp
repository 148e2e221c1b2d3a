#include "ai/session/delegation/workflow_nodes.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ai/session/delegation/end_seams.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_grants.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/tool_exec/post_batch.hpp"
#include "ai/tasks/workflow/workflow_progress.hpp"

namespace zelt::delegation {

namespace {

std::string_view pause_reason(DelegationEnd end) {
  switch (end) {
    case DelegationEnd::StoppedByLimit:
      return "工具预算用尽";
    case DelegationEnd::PausedByContext:
      return "上下文接近窗口上限";
    default:
      return "用户请求暂停";
  }
}

// The agent ids of the active delegations, in a stable order.
std::string active_agent_ids(const session::Session& session) {
  std::vector<std::string> ids;
  for (const auto& [key, delegation] : session.active_delegations) ids.push_back(delegation.agent_id);
  std::sort(ids.begin(), ids.end());
  return fmt::format("{}", fmt::join(ids, ", "));
}

bool has_failed_node(const tasks::WorkflowDag& run) {
  return std::any_of(run.nodes.begin(), run.nodes.end(), [](const auto& node) { return node.status == "failed"; });
}

// The message of the run's state after the step, and whether it goes to the parent (else it
// closed the run); none when no rule applies.
std::optional<std::string> parent_note(session::Session& session, WorkflowRuntime& runtime, std::string_view node,
                                       DelegationEnd end, bool retries, std::size_t started,
                                       const std::string& status) {
  if (started > 0 && retries)
    return fmt::format("📋 Workflow 节点 `{}` 将重试，已自动委派 {} 个就绪节点\n{}", node, started, status);
  if (started > 0) return fmt::format("📋 Workflow 已自动推进 {} 个节点\n{}", started, status);
  const ReadyNodeCounts ready = runtime.ready_workflow_nodes(session);
  if (ready.startable > 0) {
    if (!session.active_delegations.empty())
      return fmt::format(
          "📋 Workflow 进度更新\n{}\n\n还有 {} 个就绪节点延后（Agent 占用: {}）；前一路收尾后将自动续派。", status,
          ready.startable, active_agent_ids(session));
    return fmt::format("📋 Workflow 进度更新\n{}\n\n还有 {} 个就绪节点因并行上限未启动；前一路收尾后将自动续派。",
                       status, ready.startable);
  }
  switch (end) {
    case DelegationEnd::Aborted:
      return fmt::format("⏹ Workflow 节点 `{}` 已被用户中止{}\n{}", node, "；不会自动重试，需要重跑请手动重试该节点",
                         status);
    case DelegationEnd::CancelledAll:
      return fmt::format("⏹ Workflow 节点 `{}` 已被用户中止{}\n{}", node, "，本批不会再自动派发新节点", status);
    case DelegationEnd::Completed:
    case DelegationEnd::Failed:
      if (ready.by_dependencies > ready.startable)
        return fmt::format("📋 Workflow 进度更新\n{}\n\n下一批节点等待 output_gates 文件就绪。", status);
      return std::nullopt;
    case DelegationEnd::StoppedByLimit:
    case DelegationEnd::PausedByContext:
    case DelegationEnd::PausedByUser:
      return fmt::format(
          "⏹ Workflow 节点 `{}` 因**{}**暂停（不是失败，已做的有效）—— 不会自动重试；可让主 Agent 续跑"
          "（`delegate control=resume`）、拆小重派或重新委派。\n{}",
          node, pause_reason(end), status);
  }
  return std::nullopt;
}

}  // namespace

bool mark_workflow_node_running(session::Session& session, std::string_view task) {
  auto& run = session.active_workflow_dag;
  if (!run) return false;
  const auto node_id = session::services_of(session).workflow_tag_node(task);
  if (!node_id) return false;
  bool marked = false;
  for (auto& node : run->nodes)
    if (node.id == *node_id && (node.status.empty() || node.status == "pending")) {
      node.status = "running";
      marked = true;
    }
  return marked;
}

void record_workflow_node_result(session::Session& session, std::string_view task, DelegationEnd end,
                                 std::string_view detail) {
  const auto node = session::services_of(session).workflow_tag_node(task);
  if (!node) return;
  const auto runtime = workflow_runtime();
  if (runtime->active_run(session) == nullptr) return;

  bool retries = false;
  switch (end) {
    case DelegationEnd::Completed:
      runtime->mark_workflow_node_result(session, *node, detail);
      break;
    case DelegationEnd::Failed:
      retries = runtime->fail_workflow_node(session, *node, detail).outcome == NodeFailureOutcome::Retry;
      break;
    default:
      runtime->mark_workflow_node_aborted(session, *node, detail);
      break;
  }
  const std::size_t started = end == DelegationEnd::CancelledAll ? 0 : runtime->advance_workflow_run(session);
  runtime->update_workflow_run_state(session);
  const tasks::WorkflowDag* run = runtime->active_run(session);
  if (run == nullptr) return;
  const std::string status = fmt::format("{}", fmt::join(runtime->render_workflow_status(*run), "\n"));

  if (tasks::workflow_dag_is_finished(*run)) {
    std::string text = has_failed_node(*run) ? fmt::format("⚠ Workflow 已结束（含失败节点）\n{}", status)
                                             : fmt::format("✅ Workflow 全部完成\n{}", status);
    runtime->update_workflow_run_state(session);
    session::push_session_notice(session, std::move(text));
    runtime->clear_active_run(session);
    return;
  }
  if (auto note = parent_note(session, *runtime, *node, end, retries, started, status))
    session::inject_or_defer_user_text(session, *note);
}

}  // namespace zelt::delegation
