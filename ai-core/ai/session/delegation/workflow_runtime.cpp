#include "ai/session/delegation/workflow_runtime.hpp"

#include <algorithm>
#include <charconv>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "ai/config/folder_authorisation.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/tool_exec/result_markers.hpp"
#include "ai/tasks/workflow/workflow_graph.hpp"
#include "ai/tasks/workflow/workflow_nodes.hpp"
#include "ai/tasks/workflow/workflow_runs.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::delegation {

namespace {

constexpr std::string_view kWorkflowRuntimeLog = "ai.workflow";
constexpr std::string_view kTagPrefix = "[workflow:";
constexpr std::size_t kMaxParallel = 8;

struct Candidate {
  std::string node_id;
  std::string agent_id;
  std::string task;
};

std::optional<std::int64_t> whole_decimal(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

class SessionWorkflowRuntime final : public WorkflowRuntime {
 public:
  tasks::WorkflowDag* active_run(session::Session& session) override {
    return session.active_workflow_dag ? &*session.active_workflow_dag : nullptr;
  }
  void mark_workflow_node_result(session::Session& session, std::string_view node_id,
                                 std::string_view output) override {
    if (auto* dag = active_run(session)) tasks::mark_workflow_node_done(dag->nodes, node_id, output);
  }
  NodeFailure fail_workflow_node(session::Session& session, std::string_view node_id,
                                 std::string_view error) override {
    auto* dag = active_run(session);
    return dag ? tasks::handle_workflow_node_failure(dag->nodes, node_id, error) : NodeFailure{};
  }
  void mark_workflow_node_aborted(session::Session& session, std::string_view node_id,
                                  std::string_view message) override {
    if (auto* dag = active_run(session)) tasks::abort_workflow_node(dag->nodes, node_id, message);
  }
  std::size_t advance_workflow_run(session::Session& session) override {
    return ::zelt::delegation::advance_workflow_run(session);
  }
  void update_workflow_run_state(session::Session& session) override {
    ::zelt::delegation::update_workflow_run_state(session);
  }
  std::vector<std::string> render_workflow_status(const tasks::WorkflowDag& dag) override {
    return tasks::render_workflow_status(dag);
  }
  ReadyNodeCounts ready_workflow_nodes(session::Session& session) override {
    ReadyNodeCounts counts;
    const auto* dag = active_run(session);
    if (!dag) return counts;
    counts.by_dependencies = tasks::ready_workflow_nodes(dag->nodes).size();
    counts.startable = tasks::count_ready_workflow_nodes(dag->nodes, config::resolve_workspace_root(session.config));
    return counts;
  }
  void clear_active_run(session::Session& session) override { session.active_workflow_dag.reset(); }
};

}  // namespace

std::optional<std::string> parse_workflow_tag(std::string_view text) {
  const std::string_view trimmed = base::trim_unicode_space(text);
  if (!trimmed.starts_with(kTagPrefix)) return std::nullopt;
  const std::string_view rest = trimmed.substr(kTagPrefix.size());
  const std::size_t close = rest.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view id = base::trim_unicode_space(rest.substr(0, close));
  if (id.empty()) return std::nullopt;
  return std::string(id);
}

std::size_t advance_workflow_run(session::Session& session) {
  const auto& settings = session.config.task;
  const std::size_t parallel = std::clamp<std::size_t>(settings.workflow_max_parallel, 1, kMaxParallel);
  const std::size_t cap = std::max<std::size_t>(settings.delegation.max_spawn_depth, parallel);
  const std::size_t busy = session.active_delegations.size();
  if (busy >= cap || !session.active_workflow_dag) return 0;
  const tasks::WorkflowDag& dag = *session.active_workflow_dag;

  const std::size_t running = static_cast<std::size_t>(
      std::count_if(dag.nodes.begin(), dag.nodes.end(), [](const auto& node) { return node.status == "running"; }));
  const std::size_t slots = parallel > running ? parallel - running : 0;
  const std::size_t n = std::min(slots, cap - busy);
  if (n == 0) return 0;

  // Copies: each registration marks its node running in the graph.
  const auto workspace = config::resolve_workspace_root(session.config);
  std::vector<Candidate> candidates;
  for (const tasks::WorkflowNode* node : tasks::ready_workflow_nodes(dag.nodes)) {
    if (candidates.size() == n) break;
    if (!tasks::all_files_exist(node->output_gates, workspace) || base::trim_unicode_space(node->agent_id).empty())
      continue;
    candidates.push_back({node->id, node->agent_id, node->task});
  }

  std::set<std::string, std::less<>> agents;
  for (const auto& [key, delegation] : session.active_delegations) agents.insert(delegation.agent_id);
  auto& services = session::services_of(session);
  std::size_t started = 0;
  for (const Candidate& candidate : candidates) {
    if (agents.contains(candidate.agent_id)) {
      log::info(kWorkflowRuntimeLog, fmt::format("节点 `{}` 延后：Agent `{}` 本批已有委派", candidate.node_id, candidate.agent_id));
      continue;
    }
    const std::string text = candidate.task.starts_with(kTagPrefix)
                                 ? candidate.task
                                 : fmt::format("[workflow:{}] {}", candidate.node_id, candidate.task);
    const tools::DelegationRequest request{candidate.agent_id, text, std::nullopt, std::nullopt, {}};
    const std::string answer = services.register_delegation(session, request, "");
    if (answer.starts_with(session::kDelegationDenied)) {
      log::warn(kWorkflowRuntimeLog, fmt::format("自动推进节点 `{}` 委派被拒: {}", candidate.node_id, answer));
      continue;
    }
    agents.insert(candidate.agent_id);
    ++started;
  }
  return started;
}

void update_workflow_run_state(session::Session& session, const base::WallClock& clock) {
  const auto& dag = session.active_workflow_dag;
  if (!dag || dag->run_id.empty()) return;
  auto state = tasks::load_workflow_run(dag->id, dag->run_id);
  if (!state) {
    tasks::WorkflowRunState fresh;
    fresh.run_id = dag->run_id;
    fresh.workflow_id = dag->id;
    fresh.started_at_secs =
        whole_decimal(dag->run_id).value_or(static_cast<std::int64_t>(base::unix_secs_at(clock())));
    state = std::move(fresh);
  }
  state->dag = *dag;
  (void)tasks::save_workflow_run(*state);
}

Result<std::string> retry_active_workflow_node(session::Session& session, std::string_view node_id) {
  const auto runtime = workflow_runtime();
  tasks::WorkflowDag* run = runtime->active_run(session);
  if (run == nullptr) return fail("当前没有活动工作流");
  std::string message = ZELT_TRY(tasks::retry_workflow_node(*run, node_id));
  const std::size_t started = session.config.task.workflow_auto_advance ? runtime->advance_workflow_run(session) : 0;
  session::services_of(session).sync_workflow_state(session);
  runtime->update_workflow_run_state(session);
  if (started > 0) message += fmt::format("；已自动委派 {} 个就绪节点", started);
  return message;
}

std::shared_ptr<WorkflowRuntime> session_workflow_runtime() { return std::make_shared<SessionWorkflowRuntime>(); }

}  // namespace zelt::delegation

namespace zelt::session {

std::optional<std::string> SessionServices::workflow_tag_node(std::string_view task) {
  return delegation::parse_workflow_tag(task);
}

std::expected<tasks::WorkflowDag, std::string> SessionServices::load_workflow_run(Session&, std::string_view workflow_id,
                                                                                  std::string_view run_id) {
  auto state = tasks::load_workflow_run(workflow_id, run_id);
  // A run the session does not hold yet (or of another workflow) is found by its id alone.
  if (!state) {
    auto found = tasks::find_workflow_run(run_id);
    if (!found) return std::unexpected(std::move(state.error().message));
    state = std::move(found);
  }
  // The graph is saved back under the run's workflow id, so every save lands in the run's one file
  // (an inline graph's id may be empty where its run's is "dag").
  state->dag.id = state->workflow_id;
  return std::move(state->dag);
}

}  // namespace zelt::session
