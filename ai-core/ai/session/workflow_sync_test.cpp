#include "ai/session/workflow_sync.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/session/ide_sync.hpp"
#include "ai/session/session.hpp"
#include "ai/tasks/task_board_ops.hpp"

namespace zelt::session {
namespace {

// Records what the sync point hands on while installed.
class RecordingSink {
 public:
  RecordingSink() {
    install_ide_sync_sink([this](std::string_view kind, const nlohmann::json& snapshot) {
      published.emplace_back(std::string(kind), snapshot);
    });
  }
  ~RecordingSink() { install_ide_sync_sink(nullptr); }

  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (const auto& [kind, snapshot] : published) out.push_back(kind);
    return out;
  }
  const nlohmann::json& snapshot(std::string_view kind) const {
    for (const auto& [k, snapshot] : published)
      if (k == kind) return snapshot;
    throw std::out_of_range(std::string(kind));
  }

  std::vector<std::pair<std::string, nlohmann::json>> published;
};

tasks::BackgroundAgentEntry agent(std::string key, tasks::BackgroundAgentPhase phase) {
  tasks::BackgroundAgentEntry e;
  e.key = key;
  e.agent_id = "coder";
  e.agent_name = "Coder";
  e.task_summary = "改代码";
  e.phase = std::move(phase);
  e.tool_rounds = 2;
  e.tool_used = 3;
  e.tool_max = 10;
  return e;
}

TEST(WorkflowSync, ABareSessionPublishesTheBoardAndAnEmptyAgentList) {
  RecordingSink sink;
  Session session;
  session.conversation_id = "c1";
  tasks::add_board_task(session.task_board, "t1", "任务", "c1");
  sync_workflow_state(session);
  EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"task_board", "bg_agents"}));
  const auto& board = sink.snapshot("task_board");
  EXPECT_EQ(board["conversation_id"], "c1");
  EXPECT_EQ(board["active"], false);
  ASSERT_EQ(board["tasks"].size(), 1u);
  EXPECT_EQ(board["tasks"][0]["id"], "t1");
  EXPECT_EQ(board["tasks"][0]["status"], "Pending");
  EXPECT_EQ(sink.snapshot("bg_agents"), nlohmann::json::array());
}

TEST(WorkflowSync, PlanGraphAndAgentsInTheirOrder) {
  RecordingSink sink;
  Session session;
  session.execution_plan = tasks::new_execution_plan({}, 5);
  session.active_workflow_dag = tasks::WorkflowDag{"wf", {}, "run-1"};
  session.delegation_registry = std::make_shared<tasks::DelegationRegistry>();
  auto& registry = *session.delegation_registry;
  registry.running.emplace("b:2", agent("b:2", tasks::agent_phase::Tool{"read_file"}));
  tasks::push_finished_background_agent(registry.finished, agent("a:1", tasks::agent_phase::Fail{"超时"}));
  registry.running.emplace("c:3", agent("c:3", tasks::agent_phase::Thinking{}));
  sync_workflow_state(session);
  EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"task_board", "execution_plan", "bg_agents", "workflow_dag"}));
  EXPECT_EQ(sink.snapshot("execution_plan")["created_at"], 5);
  EXPECT_EQ(sink.snapshot("workflow_dag")["run_id"], "run-1");
  const auto& agents = sink.snapshot("bg_agents");
  ASSERT_EQ(agents.size(), 3u);
  EXPECT_EQ(agents[2]["key"], "a:1") << "a finished delegation comes after the running ones";
  EXPECT_EQ(agents[2]["phase"], "fail:超时");
  EXPECT_EQ(agents[0]["tool_max"], 10);

  sink.published.clear();
  session.execution_plan.reset();
  sync_workflow_state(session);
  EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"task_board", "bg_agents", "workflow_dag"}))
      << "a cleared plan publishes no plan";
}

TEST(WorkflowSync, UnattendedSessionsAndProcessesWithoutASinkPublishNothing) {
  Session session;
  session.scheduled_context = nlohmann::json::object();
  {
    RecordingSink sink;
    tasks::add_board_task(session.task_board, "t", "任务", "");
    sync_workflow_state(session);
    EXPECT_TRUE(sink.published.empty());
  }
  session.scheduled_context.reset();
  sync_workflow_state(session);  // no sink installed: dropped
  publish_ide_sync_state("task_board", nlohmann::json::object());
}

// Every session keeps its workflow-state text for the workflow tool's status, an unattended one
// too, and drops it when it holds no graph any more.
TEST(WorkflowSync, TheSessionKeepsItsWorkflowStateWhileItHoldsAGraph) {
  Session session;
  session.session_id = "session-with-run";
  session.scheduled_context = nlohmann::json::object();
  sync_workflow_state(session);
  EXPECT_EQ(kept_workflow_state("session-with-run"), std::nullopt);
  tasks::WorkflowDag dag;
  dag.id = "release";
  dag.run_id = "r-1";
  dag.nodes = {{"build", "developer", "编译", {}, "done", "", false, 0, 0, {}}};
  session.active_workflow_dag = dag;
  sync_workflow_state(session);
  const auto kept = kept_workflow_state("session-with-run");
  ASSERT_TRUE(kept);
  EXPECT_EQ(nlohmann::json::parse(*kept).at("workflow_summary"),
            "Workflow `release`：完成 1 · 失败 0 · 运行 0 · 待办 0\n  ✅ build → developer (done)\nrun_id=r-1");
  EXPECT_EQ(kept_workflow_state("another-session"), std::nullopt);
  session.active_workflow_dag.reset();
  sync_workflow_state(session);
  EXPECT_EQ(kept_workflow_state("session-with-run"), std::nullopt);
}

}  // namespace
}  // namespace zelt::session
