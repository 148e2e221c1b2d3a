// The task board document: items by column with their nested children, the fixed keys of an empty
// board, and the newest workflow run, also as a session's workflow run leaves it once its nodes
// were delegated and answered through the delegation end.
#include "ai/web_console/task_board.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/session/delegation/authorization.hpp"
#include "ai/session/delegation/end_testing.hpp"
#include "ai/session/delegation/round/delegation_drive.hpp"
#include "ai/session/delegation/round/round_testing.hpp"
#include "ai/session/delegation/workflow_runtime.hpp"
#include "ai/session/provider_testing.hpp"
#include "ai/session/tool_exec/tool_batch.hpp"
#include "ai/tasks/task_board_handle.hpp"
#include "ai/tasks/task_board_store.hpp"
#include "ai/tasks/workflow/workflow_graph.hpp"
#include "ai/tasks/workflow/workflow_runs.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::web_console {
namespace {

using json = nlohmann::json;

void board_clear_files() {
  std::filesystem::remove_all(tasks::task_board_path().parent_path());
  std::filesystem::remove_all(tasks::workflow_runs_dir());
}

tasks::TaskItem board_item(std::string id, tasks::TaskStatus status, std::int64_t created = 100) {
  tasks::TaskItem item;
  item.id = std::move(id);
  item.title = "标题 " + item.id;
  item.status = std::move(status);
  item.created_at_secs = created;
  return item;
}

TEST(TaskBoardDocument, AnEmptyBoardWithoutARunHasItsFiveKeys) {
  board_clear_files();
  EXPECT_EQ(task_board_json(),
            R"({"active":false,"columns":{"blocked":[],"done":[],"failed":[],"in_progress":[],"obsolete":[],)"
            R"("pending":[],"unconfirmed":[]},"conversation_id":null,"count":0,"workflow":null})");
}

TEST(TaskBoardDocument, ItemsGoToTheColumnOfTheirStatus) {
  namespace s = tasks::task_status;
  const struct {
    tasks::TaskStatus status;
    const char* column;
    json reason;
  } cases[] = {
      {s::Pending{}, "pending", nullptr},         {s::InProgress{}, "in_progress", nullptr},
      {s::Completed{}, "done", nullptr},          {s::Failed{"超时"}, "failed", "超时"},
      {s::Blocked{""}, "blocked", ""},            {s::Obsolete{}, "obsolete", nullptr},
      {s::Unconfirmed{}, "unconfirmed", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    const json view = board_item_json(board_item("x", c.status));
    EXPECT_EQ(view["column"], c.column);
    EXPECT_EQ(view["reason"], c.reason);
  }
  auto item = board_item("x", s::Pending{}, -5);
  item.assigned_to = "coder";
  item.collapsed = true;
  item.conversation_id = "conv";
  EXPECT_EQ(board_item_json(item).dump(),
            R"({"assigned_to":"coder","children":[],"column":"pending","created_at_secs":-5,"detail":"",)"
            R"("id":"x","reason":null,"title":"标题 x"})");
}

TEST(TaskBoardDocument, TheStoredBoardAndTheNewestRun) {
  board_clear_files();
  namespace s = tasks::task_status;
  auto grandchild = board_item("c2", s::Failed{"坏了"});
  grandchild.children.push_back(board_item("c3", s::Completed{}));
  auto child = board_item("c1", s::InProgress{});
  child.children.push_back(grandchild);
  auto top = board_item("top", s::Completed{});
  top.children.push_back(child);
  tasks::TaskBoardInner stored;
  stored.tasks = {top, board_item("p", s::Pending{})};
  stored.active = true;
  stored.last_active_secs = static_cast<std::int64_t>(base::unix_now_secs());
  stored.current_conversation_id = "conv-1";
  zelt::testing::write_file(tasks::task_board_path(), record::to_text_pretty(stored));

  tasks::WorkflowNode waiting;
  waiting.id = "n";
  waiting.agent_id = "coder";
  waiting.output_gates = {"out.txt"};
  waiting.depends_on = {"m"};
  tasks::WorkflowRunState run;
  run.run_id = "r1";
  run.workflow_id = "wf";
  run.dag = tasks::WorkflowDag{"wf", {waiting}, "r1"};
  ASSERT_TRUE(tasks::save_workflow_run(run));

  const json document = json::parse(task_board_json());
  EXPECT_EQ(document["count"], 2);
  EXPECT_EQ(document["active"], true);
  EXPECT_EQ(document["conversation_id"], "conv-1");
  ASSERT_EQ(document["columns"]["done"].size(), 1u);
  EXPECT_EQ(document["columns"]["done"][0]["children"][0]["children"][0]["children"][0]["id"], "c3");
  EXPECT_EQ(document["columns"]["failed"].size(), 0u);  // children stay nested
  EXPECT_EQ(document["columns"]["pending"][0]["id"], "p");
  EXPECT_EQ(document["workflow"].dump(),
            R"({"nodes":[{"agent_id":"coder","depends_on":["m"],"id":"n","output_gates":["out.txt"],)"
            R"("result_summary":"","status":"pending"}],"run_id":"r1","workflow_id":"wf"})");
}

// A two-node workflow in a session whose sub-agents answer from a scripted model: the first node's
// answer ends its delegation, which marks it done, delegates the second node and saves the run;
// the second's answer finishes the run, and the board shows both nodes done.
class TaskBoardWorkflowRoad : public delegation::testing::DelegationEndTest {
 protected:
  void SetUp() override {
    DelegationEndTest::SetUp();
    board_clear_files();
    session.config = session::testing::loopback_config(server);
    session.config.prompt_language = config::PromptLanguage::Zh;
    session.config.max_tier = tools::ToolTier::Extended;
    session.config.api_profiles[0].context_window_tokens = 200000;
    session.config.memory.enabled = false;
    session.config.task.parallel_delegation = false;
    session.config.task.delegation_worktree = false;
    session.config.task.delegation.spawn_paused = false;
    session.config.project_root = project.path().string();
    delegation::allow_delegation(session, "test");
    options.request.transport = session::testing::direct_transport();
    options.request.in_background_task = [] { return false; };
  }

  zelt::testing::ScopedTempDir project;
  http::testing::ScriptedHttpServer server;
  delegation::RoundRequestOptions options;
  delegation::testing::ScopedWorkflowRuntime runtime{delegation::session_workflow_runtime()};
};

TEST_F(TaskBoardWorkflowRoad, BothNodesEndDone) {
  tasks::WorkflowFile file{"wf",
                           "",
                           {{"a", "developer", "分析配置", {}, false, 0, {}}, {"b", "reviewer", "审查 {node_id}", {"a"}, false, 0, {}}},
                           std::nullopt};
  auto dag = tasks::build_workflow_dag(file);
  ASSERT_TRUE(dag) << dag.error().message;
  auto state = tasks::new_workflow_run_state("wf", *dag, clock());
  state.dag.run_id = state.run_id;
  ASSERT_TRUE(tasks::save_workflow_run(state));
  session.active_workflow_dag = state.dag;

  ASSERT_EQ(delegation::advance_workflow_run(session), 1u);
  EXPECT_EQ(session.active_workflow_dag->nodes[0].status, "running");
  server.push(http::testing::ScriptedResponse::json(
      200, delegation::testing::text_answer("配置分析完毕：三处端口设置需要统一为 9090，其余保持不变，细节如上所述。")));
  server.push(http::testing::ScriptedResponse::json(
      200, delegation::testing::text_answer("审查结论：端口统一方案可行，没有遗漏的配置文件，无需其他改动。")));
  delegation::start_delegations(session, session::session_tool_context(session), options);

  EXPECT_EQ(server.requests().size(), 2u);
  const auto saved = tasks::load_workflow_run("wf", state.run_id);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->dag.nodes[0].status, "done");
  EXPECT_EQ(saved->dag.nodes[1].status, "done");
  EXPECT_EQ(saved->dag.nodes[1].task, "审查 {node_id}");  // placeholders are the run starter's work
  // The finished run was cleared from the session.
  EXPECT_FALSE(session.active_workflow_dag.has_value());

  const json workflow = json::parse(task_board_json())["workflow"];
  EXPECT_EQ(workflow["run_id"], state.run_id);
  ASSERT_EQ(workflow["nodes"].size(), 2u);
  EXPECT_EQ(workflow["nodes"][0]["status"], "done");
  EXPECT_EQ(workflow["nodes"][1]["status"], "done");
  EXPECT_TRUE(workflow["nodes"][1]["result_summary"].get<std::string>().starts_with("审查结论"));
}

// A node with a retry left whose first delegation fails (an empty answer) waits again and is
// delegated anew in the same drive; its second answer lets the next node run.
TEST_F(TaskBoardWorkflowRoad, AFailedNodeIsRetriedBeforeTheNextRuns) {
  tasks::WorkflowFile file{"wf-retry",
                           "",
                           {{"a", "developer", "分析配置", {}, false, 1, {}}, {"b", "reviewer", "审查", {"a"}, false, 0, {}}},
                           std::nullopt};
  auto state = tasks::new_workflow_run_state("wf-retry", *tasks::build_workflow_dag(file), clock());
  state.dag.run_id = state.run_id;
  session.active_workflow_dag = state.dag;
  ASSERT_EQ(delegation::advance_workflow_run(session), 1u);
  server.push(http::testing::ScriptedResponse::json(200, delegation::testing::text_answer("")));
  server.push(http::testing::ScriptedResponse::json(
      200, delegation::testing::text_answer("配置分析完毕：三处端口设置需要统一为 9090，其余保持不变，细节如上所述。")));
  server.push(http::testing::ScriptedResponse::json(
      200, delegation::testing::text_answer("审查结论：端口统一方案可行，没有遗漏的配置文件，无需其他改动。")));
  delegation::start_delegations(session, session::session_tool_context(session), options);

  EXPECT_EQ(server.requests().size(), 3u);
  const auto saved = tasks::load_workflow_run("wf-retry", state.run_id);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->dag.nodes[0].status, "done");
  EXPECT_EQ(saved->dag.nodes[0].retry_used, 1u);
  EXPECT_EQ(saved->dag.nodes[1].status, "done");
}

}  // namespace
}  // namespace zelt::web_console
