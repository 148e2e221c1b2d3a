#include "ai/session/delegation/registration.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "ai/agents/agent_resolution.hpp"
#include "ai/agent_org/work_item_store.hpp"
#include "ai/session/delegation/authorization.hpp"
#include "ai/session/delegation/brief.hpp"
#include "ai/session/delegation/delegation_record.hpp"
#include "ai/session/delegation/delegation_services.hpp"
#include "ai/session/delegation/end.hpp"
#include "ai/session/delegation/limits.hpp"
#include "ai/session/delegation/reports.hpp"
#include "ai/session/delegation/targets.hpp"
#include "ai/session/delegation/workflow_nodes.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/task_notices.hpp"
#include "ai/session/tool_exec/result_markers.hpp"
#include "ai/session/workflow_sync.hpp"
#include "ai/tasks/background_agents.hpp"
#include "ai/worktree/isolated_worktree.hpp"
#include "base/path_names.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::delegation {

namespace {

constexpr std::string_view kRegistrationLog = "ai.delegation";
constexpr std::string_view kAuthLog = "ai.delegation.auth";
constexpr std::string_view kDiskLog = "ai.delegation.disk";
constexpr std::string_view kSizeLog = "ai.delegation.size";
constexpr std::string_view kBudgetLog = "ai.delegation.budget";
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
constexpr std::uint64_t kWorkflowParallelCap = 8;
// The board detail of a delegation registered and not yet run.
constexpr std::string_view kRegisteredBoardStatus = "⏳ 已注册，等待执行";

std::string_view trimmed(const std::optional<std::string>& text) {
  return text ? base::trim_unicode_space(*text) : std::string_view();
}

// A plan schedules work when a step is bound to a work item or declares paths, dependencies,
// products or consumptions.
bool plan_uses_scheduling(const tasks::ExecutionPlan& plan) {
  for (const auto& step : plan.steps)
    if (!trimmed(step.work_item_id).empty() || !step.paths.empty() || !step.depends_on.empty() ||
        !step.produces.empty() || !step.consumes.empty())
      return true;
  return false;
}

bool open_status(const tasks::StepStatus& status) {
  return std::holds_alternative<tasks::step_status::Pending>(status) ||
         std::holds_alternative<tasks::step_status::InProgress>(status);
}

// The first open step bound to the trimmed work item.
const tasks::PlanStep* open_step_for_work_item(const tasks::ExecutionPlan& plan, std::string_view work_item) {
  for (const auto& step : plan.steps)
    if (trimmed(step.work_item_id) == work_item && open_status(step.status)) return &step;
  return nullptr;
}

// The plan's refusal of this request, when it has one.
std::optional<std::string> plan_refusal(session::Session& session, const tools::DelegationRequest& request) {
  if (!session.execution_plan || session.plan_carried_over || !plan_uses_scheduling(*session.execution_plan))
    return std::nullopt;
  const auto& plan = *session.execution_plan;
  const auto running = session::collect_background_agents(session);
  const std::string_view work_item = trimmed(request.work_item_id);
  const bool plan_binds = std::ranges::any_of(plan.steps, [](const auto& s) { return !trimmed(s.work_item_id).empty(); });
  if (work_item.empty()) {
    if (plan_binds) return denial_marker("planner_schedule", "计划已绑定 work_item，委派必须传 work_item_id");
    return std::nullopt;
  }
  const tasks::PlanStep* step = open_step_for_work_item(plan, work_item);
  if (!step)
    return denial_marker("planner_schedule", fmt::format("work_item=`{}` 未绑定 Pending/InProgress 计划步", work_item));
  if (auto problem = delegation_services(session).plan_step_problem(session, *step, running))
    return denial_marker("planner_schedule", *problem);
  return std::nullopt;
}

// The session's organisation: the one its turns resolved, else its binding's, else the first in
// which the session's own agent holds a role.
std::optional<std::string> session_organisation(session::Session& session, std::string_view root) {
  if (session.current_org) return session.current_org;
  auto& services = session::services_of(session);
  if (!trimmed(session.org_id).empty()) {
    if (auto org = services.resolve_current_org(session, root, *session.org_id)) return org->definition.id;
  }
  return services.find_orgs_of_agent(session, root, session.agent_id);
}

}  // namespace

std::string denial_marker(std::string_view reason, std::optional<std::string_view> details) {
  if (!details) return fmt::format("{}{}", session::kDelegationDenied, reason);
  return fmt::format("{}{}:{}", session::kDelegationDenied, reason, *details);
}

std::uint64_t spawn_limit(std::uint64_t max_spawn_depth, bool workflow_task, std::uint64_t workflow_max_parallel) {
  if (!workflow_task) return max_spawn_depth;
  const std::uint64_t parallel = workflow_max_parallel == 0 ? 1 : std::min(workflow_max_parallel, kWorkflowParallelCap);
  return std::max(max_spawn_depth, parallel);
}

DiskVerdict apply_disk_space(std::string_view agent_id, bool isolated, std::optional<std::uint64_t> available) {
  DiskVerdict verdict{isolated, std::nullopt};
  if (!available) return verdict;
  const std::uint64_t bytes = *available;
  const std::string gib = fmt::format("{:.1f}", static_cast<double>(bytes) / static_cast<double>(kGiB));
  if (isolated && bytes < 2 * kGiB) {
    verdict.isolated = false;
    verdict.note = fmt::format(
        "\n\n⚠️ {}。本次委派**已跳过隔离工作区**，直接在项目根修改；先只读确认要改哪些文件，不要跑重型构建（构建可能因空间不足失败）。",
        fmt::format("项目所在磁盘仅剩 {} GB（< 2 GB），继续建隔离工作区只会把空间写满；请先清理磁盘", gib));
  } else if (bytes < 5 * kGiB) {
    verdict.note = fmt::format(
        "\n\n⚠️ 磁盘剩余约 {} GB（< 5 GB）。构建/测试可能因空间不足失败：先清理委派工作区的构建产物，或改用共享 CARGO_TARGET_DIR。",
        gib);
  }
  if (isolated && !verdict.isolated)
    log::warn(kDiskLog, fmt::format("委派 target={} 磁盘过低，已跳过隔离 worktree", agent_id));
  if (verdict.note) log::warn(kDiskLog, fmt::format("委派 target={} 磁盘偏低: {}", agent_id, *verdict.note));
  return verdict;
}

std::string register_delegation(session::Session& session, const tools::DelegationRequest& request,
                                std::optional<std::string_view> parent_call_id) {
  const config::AgentTaskSettings& settings = session.config.task;
  auto& services = session::services_of(session);
  auto& own = delegation_services(session);
  // 1. Spawning paused.
  if (settings.delegation.spawn_paused) return denial_marker("spawn_paused");
  // 2. The user's consent.
  reset_delegation_auth_on_project_change(session);
  switch (session.delegation_auth.state) {
    case DelegationAuthState::Unset:
      request_delegation_authorization(session, "模型请求委派子任务");
      return denial_marker("auth_pending");
    case DelegationAuthState::Pending: return denial_marker("auth_pending");
    case DelegationAuthState::Denied: return denial_marker("user_denied");
    case DelegationAuthState::Allowed: break;
  }
  // 3. The plan's schedule.
  if (auto refusal = plan_refusal(session, request)) return *refusal;
  // 4. The session's organisation and its budget.
  const std::optional<std::string> root = session.config.project_root;
  std::optional<std::string> session_org;
  if (root) {
    session_org = session_organisation(session, *root);
    if (session_org && services.org_budget_exceeded_notice(session, *root, *session_org))
      return denial_marker("org_budget_exceeded");
  }
  // 5. The target.
  const OrganisationReader& orgs = own.organisation_reader();
  auto target = resolve_delegation_target(session, request.agent_id,
                                          session_org ? std::optional<std::string_view>(*session_org) : std::nullopt, orgs);
  if (!target) {
    log::warn(kRegistrationLog, fmt::format("委派目标解析失败 `{}`: {}", request.agent_id, target.error()));
    return denial_marker("target_invalid", target.error());
  }
  const std::string agent = target->agent_id;
  const std::optional<std::string> effective_org = target->team ? target->team : session_org;
  // 6. A coordinator delegating to its own role.
  if (!target->team && root && session_org && target->role) {
    if (auto org = orgs.load(*root, *session_org); org && target->role->id == org->coordinator) {
      const OrgRoleView* coordinator = find_org_role(*org, org->coordinator);
      if (coordinator && coordinator->id == org->coordinator && coordinator->agent == session.agent_id) {
        log::warn(kRegistrationLog, fmt::format("拒绝 coordinator 自委派：org={} agent={} role={}", *session_org, session.agent_id,
                                    org->coordinator));
        return denial_marker("self_delegation");
      }
    }
  }
  // 7. The other team's budget.
  if (target->team && root && services.org_budget_exceeded_notice(session, *root, *target->team))
    return denial_marker("org_budget_exceeded");
  // 8. Isolation and disk space.
  const std::optional<std::string_view> role_worktree =
      target->role && target->role->worktree ? std::optional<std::string_view>(*target->role->worktree) : std::nullopt;
  bool isolated = parse_worktree_mode(role_worktree, settings.delegation_worktree);
  std::optional<std::string> disk_note;
  if (root) {
    const DiskVerdict disk = apply_disk_space(agent, isolated, own.available_disk_bytes(*root));
    isolated = disk.isolated;
    disk_note = disk.note;
  }
  // 9. The workspace name and the role's tools.
  const std::string workspace_name = worktree::worktree_branch_name(effective_org, agent);
  std::optional<std::vector<std::string>> role_tools;
  if (target->role && !target->role->tools.empty()) role_tools = target->role->tools;
  // 10. An empty tool allowance does not refuse.
  if (const auto cap = settings.agent_capabilities.find(agent);
      cap != settings.agent_capabilities.end() && cap->second.tools_allow && cap->second.tools_allow->empty())
    log::info(kRegistrationLog, fmt::format("目标 {} tools_allow 为空 → 降级为全局工具集（不拒绝登记）", agent));
  log::info(kAuthLog, fmt::format("registered → {}", agent));
  // 12. The same task again.
  const std::string fingerprint = normalize_task_text(request.task);
  for (const auto& [key, active] : session.active_delegations)
    if (active.agent_id == agent && normalize_task_text(active.task) == fingerprint)
      return denial_marker("task_already_active");
  for (const auto& [key, paused] : session.paused_delegations)
    if (paused.delegation.agent_id == agent && normalize_task_text(paused.delegation.task) == fingerprint)
      return denial_marker("task_paused");
  for (const CompletedDelegation& done : session.completed_delegations)
    if (done.agent_id == agent && done.normalized_task == fingerprint &&
        done.user_message_count == session.conversation.turn_count)
      return denial_marker("task_already_completed");
  // 13-16. The map key and how many run.
  const std::string map_key =
      delegation_key(agent, parent_call_id && !parent_call_id->empty() ? parent_call_id : std::nullopt);
  const bool workflow_task = services.workflow_tag_node(request.task).has_value();
  const std::uint64_t limit =
      spawn_limit(settings.delegation.max_spawn_depth, workflow_task, settings.workflow_max_parallel);
  const bool key_active = session.active_delegations.contains(map_key);
  if (!key_active && session.active_delegations.size() >= limit) return denial_marker("max_spawn_depth");
  if (key_active) {
    log::info(kRegistrationLog, fmt::format("委派 {} 已在跑，本条延后派发（不标节点 running）", map_key));
    return denial_marker("agent_busy");
  }
  for (const auto& [key, active] : session.active_delegations)
    if (active.agent_id == agent) {
      log::info(kRegistrationLog, fmt::format("目标 {} 已有在跑委派，本条延后（agent_busy）", agent));
      return denial_marker("agent_busy");
    }
  // 17. The display name.
  const auto profile = agents::resolve_agent_profile(agent, session.config.custom_agents, session.config.prompt_language);
  const std::string agent_name = profile ? profile->name : agent;
  // 18. The work item's brief.
  std::string brief;
  if (!trimmed(request.work_item_id).empty()) {
    auto loaded = agent_org::read_work_item_brief(root.value_or(""), effective_org.value_or(""), *request.work_item_id);
    if (!loaded) {
      log::warn("ai.context.brief", fmt::format("work_item={} brief 无效，拒绝委派: {}", *request.work_item_id, loaded.error()));
      return denial_marker("brief_invalid", loaded.error());
    }
    brief = std::move(*loaded);
  }
  // 19. The composed task.
  const bool english = session.in_english();
  std::string composed = brief + request.task;
  if (disk_note) composed += *disk_note;
  if (role_tools) composed += role_tool_permissions_section(*role_tools, english);
  std::optional<std::filesystem::path> worktree_path;
  if (isolated && root) {
    if (auto name = base::checked_path_component(workspace_name))
      worktree_path = own.create_isolated_worktree(*root, *name);
    else
      log::warn(kRegistrationLog, fmt::format("委派工作区名无效 `{}`: {}", workspace_name, name.error().message));
    composed += workspace_section(worktree_path, *root, english, auto_merge_for(session.agent_id));
  }
  if (settings.agent_teams_enabled) composed += agent_teams_section(session);
  if (!settings.delegation.isolated) composed += context_fork_note();
  if (request.output_schema) composed += output_requirement_section(*request.output_schema);
  // 20. The sub-agent's first messages.
  ActiveDelegation entry;
  entry.mutable_messages() = settings.delegation.isolated
                                 ? isolated_start_history(composed)
                                 : forked_start_history(session.history(), composed);
  // 21. The budget.
  const tasks::DelegationBudget budget =
      merge_delegation_limits({request.budget.max_rounds, request.budget.max_calls, request.budget.max_context_pct},
                              default_delegation_budget(settings));
  // 22-23. The size estimate and a budget of the call's own.
  if (const auto size = own.estimate_tool_calls(request.task)) {
    log::info(kSizeLog, fmt::format("target={} est_calls={} interval={}..{} confidence={} context={} budget_rounds={} "
                                    "budget_calls={} budget_ctx={}%",
                                    agent, size->est_calls, size->interval_low, size->interval_high, size->confidence, size->context,
                                    budget.rounds, budget.calls, budget.context_pct));
    if (budget.calls <= UINT64_MAX / 3 && size->est_calls > 3 * budget.calls / 2)
      log::warn(kSizeLog, fmt::format("委派任务粗略预估约 {} 次工具（区间 {}..{} · {}），明显超过本次预算 {}（1.5× 阈值）—— "
                                      "建议先拆小或给 budget",
                                      size->est_calls, size->interval_low, size->interval_high, size->confidence, budget.calls));
  }
  if (request.budget.any())
    log::info(kBudgetLog, fmt::format("自定义预算 target={} rounds={} calls={} ctx={}%", agent, budget.rounds,
                                      budget.calls, budget.context_pct));
  // 24-25. The active delegation.
  entry.map_key = map_key;
  entry.agent_id = agent;
  entry.agent_name = agent_name;
  entry.task = request.task;
  entry.work_item_id = request.work_item_id;
  entry.max_tool_rounds = budget.rounds;
  entry.max_tool_calls = budget.calls;
  entry.max_context_pct = budget.context_pct;
  entry.output_schema = request.output_schema;
  if (parent_call_id) entry.parent_tool_call_id = std::string(*parent_call_id);
  if (target->role) entry.org_role = target->role->id;
  entry.role_tools = role_tools;
  entry.worktree = isolated;
  entry.worktree_path = worktree_path;
  if (session.execution_plan && !session.plan_carried_over)
    entry.plan_paths = open_step_paths_for_work_item(session.execution_plan->steps, trimmed(request.work_item_id))
                           .value_or(std::vector<std::string>{});
  entry.org_id = effective_org;
  // 27. The read-only allowance.
  entry.recon_budget = reconnaissance_budget(budget.calls);
  session.active_delegations.insert_or_assign(map_key, std::move(entry));
  // The drive outside the turn picks it up (delegation_drive.hpp).
  session.parked.delegation_resume_pending = true;
  // 26, 28-30. Running members, the registry, the board, the log.
  mark_running_member(*session.running_members, agent);
  tasks::registry_add(*session.delegation_registry, map_key, agent, agent_name, request.task);
  add_delegation_board_task(session, map_key, agent_name, request.task, kRegisteredBoardStatus);
  log::info(kRegistrationLog, fmt::format("注册委派: {} — {}", agent, request.task));
  // 31. The workflow node and view.
  mark_workflow_node_running(session, request.task);
  session::sync_workflow_state(session);
  return agent_name;
}

}  // namespace zelt::delegation

namespace zelt::session {

std::string SessionServices::register_delegation(Session& session, const tools::DelegationRequest& request,
                                                 std::string_view call_id) {
  return delegation::register_delegation(session, request,
                                         call_id.empty() ? std::nullopt : std::optional<std::string_view>(call_id));
}

}  // namespace zelt::session
