// The session's workflow runtime: the workflow tag, the advance with its caps, busy agents and
// refusals over the session's own delegation registration, and the run file it saves.
#include "ai/session/delegation/workflow_runtime.hpp"

#include <fstream>
#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/session/delegation/authorization.hpp"
#include "ai/session/delegation/end_testing.hpp"
#include "ai/session/session_services.hpp"
#include "ai/tasks/workflow/workflow_runs.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::delegation {
namespace {

TEST(WorkflowTag, NamesTheNodeOfATaggedTask) {
  const struct {
    const char* text;
    std::optional<std::string> node;
  } cases[] = {
      {"  \t[workflow: build ] 编译项目", "build"},
      {"[workflow:a]", "a"},
      {"[workflow:  ] 空 id", std::nullopt},
      {"[workflow:a 没有右括号", std::nullopt},
      {"先做这个 [workflow:a] 任务", std::nullopt},
      {"[Workflow:a] 大小写", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_workflow_tag(c.text), c.node);
  }
}

class WorkflowRuntimeTest : public testing::DelegationEndTest {
 protected:
  void SetUp() override {
    DelegationEndTest::SetUp();
    session.config.project_root = workspace.path().string();
    session.config.task.delegation_worktree = false;
    session.config.task.delegation.spawn_paused = false;
    allow_delegation(session, "test");
    std::filesystem::remove_all(tasks::workflow_runs_dir());
  }

  void limits(std::size_t parallel, std::size_t depth) {
    session.config.task.workflow_max_parallel = parallel;
    session.config.task.delegation.max_spawn_depth = depth;
  }
  void busy(std::string agent) {
    const std::string key = agent + ":busy";
    session.active_delegations.emplace(key, delegation(key, agent, "别的活"));
  }
  static tasks::WorkflowNode wf_node(std::string id, std::string agent, std::string status = {},
                                     std::vector<std::string> deps = {}) {
    tasks::WorkflowNode n;
    n.id = id;
    n.agent_id = std::move(agent);
    n.task = "做 " + id;
    n.status = std::move(status);
    n.depends_on = std::move(deps);
    return n;
  }
  void graph(std::vector<tasks::WorkflowNode> nodes, std::string run_id = {}) {
    session.active_workflow_dag = tasks::WorkflowDag{"wf", std::move(nodes), std::move(run_id)};
  }
  std::string status(std::string_view id) const {
    for (const auto& n : session.active_workflow_dag->nodes)
      if (n.id == id) return n.status;
    return "?";
  }
  // The tasks of the delegations that run now, by agent.
  std::map<std::string, std::string> delegated() const {
    std::map<std::string, std::string> out;
    for (const auto& [key, d] : session.active_delegations)
      if (!key.ends_with(":busy")) out[d.agent_id] = d.task;
    return out;
  }

  zelt::testing::ScopedTempDir workspace;
};

TEST_F(WorkflowRuntimeTest, NothingStartsWithoutARunOrWithTheCapReached) {
  EXPECT_EQ(advance_workflow_run(session), 0u);
  // workflow_max_parallel 0 and max_spawn_depth 0 give a cap of 1, which one delegation fills.
  limits(0, 0);
  graph({wf_node("a", "coder")});
  busy("reviewer");
  EXPECT_EQ(advance_workflow_run(session), 0u);
  EXPECT_EQ(status("a"), "");
  session.active_delegations.clear();
  EXPECT_EQ(advance_workflow_run(session), 1u);
  EXPECT_EQ(status("a"), "running");
  EXPECT_EQ(delegated(), (std::map<std::string, std::string>{{"coder", "[workflow:a] 做 a"}}));
}

// Three in parallel, two running with their agents busy, four ready for four other agents: one
// slot is left.
TEST_F(WorkflowRuntimeTest, TheParallelLimitCountsTheRunningNodes) {
  limits(3, 3);
  graph({wf_node("r1", "a1", "running"), wf_node("r2", "a2", "running"), wf_node("n1", "b1"), wf_node("n2", "b2"),
         wf_node("n3", "b3"), wf_node("n4", "b4")});
  busy("a1");
  busy("a2");
  EXPECT_EQ(advance_workflow_run(session), 1u);
  EXPECT_EQ(delegated(), (std::map<std::string, std::string>{{"b1", "[workflow:n1] 做 n1"}}));
}

// One node per agent in a pass; a blank agent, a missing gate or a waiting dependency keeps a
// node back; a task that carries its tag already goes unchanged.
TEST_F(WorkflowRuntimeTest, OneNodePerAgentAndOnlyReadyNodes) {
  limits(8, 8);
  auto tagged = wf_node("t", "qa");
  tagged.task = "[workflow:t] 自带标签";
  auto gated = wf_node("g", "ops");
  gated.output_gates = {"report.md"};
  graph({wf_node("first", "coder"), wf_node("second", "coder"), tagged, wf_node("blank", "  "), gated,
         wf_node("later", "writer", "", {"first"})});
  EXPECT_EQ(advance_workflow_run(session), 2u);
  EXPECT_EQ(delegated(), (std::map<std::string, std::string>{{"coder", "[workflow:first] 做 first"},
                                                             {"qa", "[workflow:t] 自带标签"}}));
  EXPECT_EQ(status("second"), "");
  EXPECT_EQ(log_count("节点 `second` 延后：Agent `coder` 本批已有委派"), 1u);

  // Once the gate file is there the gated node starts; the busy coder still holds "second" back.
  std::ofstream(workspace / "report.md") << "ok";
  EXPECT_EQ(advance_workflow_run(session), 1u);
  EXPECT_EQ(status("g"), "running");
  EXPECT_EQ(status("second"), "");
}

TEST_F(WorkflowRuntimeTest, ARefusedDelegationLeavesTheNodeWaiting) {
  limits(2, 2);
  session.config.task.delegation.spawn_paused = true;
  graph({wf_node("a", "coder")});
  EXPECT_EQ(advance_workflow_run(session), 0u);
  EXPECT_EQ(status("a"), "");
  EXPECT_EQ(log_count("自动推进节点 `a` 委派被拒: __DELEGATION_DENIED__:spawn_paused"), 1u);
  session.config.task.delegation.spawn_paused = false;
  EXPECT_EQ(advance_workflow_run(session), 1u);
}

TEST_F(WorkflowRuntimeTest, TheRunFileTakesTheSessionsGraph) {
  graph({wf_node("a", "coder", "done")});
  update_workflow_run_state(session, clock());
  EXPECT_FALSE(std::filesystem::exists(tasks::workflow_runs_dir()));

  // No file yet: a fresh run, started at the run id read as a number.
  graph({wf_node("a", "coder", "done")}, "1600000000");
  update_workflow_run_state(session, clock());
  auto saved = tasks::load_workflow_run("wf", "1600000000");
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->started_at_secs, 1600000000);
  EXPECT_EQ(saved->dag, *session.active_workflow_dag);

  // A stored run keeps its other fields; a run id that is no number starts now.
  saved->node_retries["a"] = 1;
  ASSERT_TRUE(tasks::save_workflow_run(*saved));
  session.active_workflow_dag->nodes[0].status = "failed";
  update_workflow_run_state(session, clock());
  const auto again = tasks::load_workflow_run("wf", "1600000000");
  EXPECT_EQ(again->node_retries.at("a"), 1u);
  EXPECT_EQ(again->dag.nodes[0].status, "failed");
  graph({wf_node("a", "coder")}, "r-1");
  update_workflow_run_state(session, clock());
  EXPECT_EQ(tasks::load_workflow_run("wf", "r-1")->started_at_secs, 1700000000);
}

TEST_F(WorkflowRuntimeTest, TheServicesReadTagsAndStoredRuns) {
  auto& services = session::services_of(session);
  EXPECT_EQ(services.workflow_tag_node(" [workflow:x] 任务"), "x");
  graph({wf_node("a", "coder", "done")}, "9");
  update_workflow_run_state(session, clock());
  EXPECT_EQ(services.load_workflow_run(session, "wf", "9"), *session.active_workflow_dag);
  EXPECT_TRUE(services.load_workflow_run(session, "wf", "../9").error().starts_with("读取运行 `wf/../9` 失败: "));
}

// "/wf retry" through the runtime the program installs: the session's own run.
class WorkflowRetryTest : public WorkflowRuntimeTest {
 protected:
  void SetUp() override {
    WorkflowRuntimeTest::SetUp();
    install_workflow_runtime(session_workflow_runtime());
    limits(8, 8);
  }
  void TearDown() override { install_workflow_runtime(nullptr); }
  // A failed node `a` of `coder` with two dependants of other agents that it blocked.
  void failed_with_two_waiting() {
    auto b = wf_node("b", "qa", "blocked", {"a"});
    auto c = wf_node("c", "writer", "blocked", {"a"});
    b.result_summary = c.result_summary = std::string(tasks::kUpstreamFailedSummary);
    graph({wf_node("a", "coder", "failed"), b, c}, "1600000000");
  }
};

TEST_F(WorkflowRetryTest, WithoutARunOrForANodeThatDidNotFailNothingChanges) {
  const auto none = retry_active_workflow_node(session, "a");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message, "当前没有活动工作流");

  graph({wf_node("a", "coder", "running"), wf_node("b", "qa", "done")}, "1600000000");
  const tasks::WorkflowDag before = *session.active_workflow_dag;
  for (const char* id : {"a", "b"}) {
    SCOPED_TRACE(id);
    const auto refused = retry_active_workflow_node(session, id);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().message.starts_with(fmt::format("节点 `{}` 状态为 `", id))) << refused.error().message;
    EXPECT_EQ(*session.active_workflow_dag, before);
  }
  EXPECT_FALSE(std::filesystem::exists(tasks::workflow_runs_dir())) << "a refusal saves nothing";
  EXPECT_TRUE(delegated().empty());
}

TEST_F(WorkflowRetryTest, AFailedNodeReleasesItsDependantsAndTheRunIsSaved) {
  session.config.task.workflow_auto_advance = false;
  failed_with_two_waiting();
  EXPECT_EQ(retry_active_workflow_node(session, "a"), "已将节点 `a` 重新加入待办");
  EXPECT_EQ(status("a"), "");
  EXPECT_EQ(status("b"), "");
  EXPECT_EQ(status("c"), "");
  EXPECT_TRUE(delegated().empty()) << "no automatic advance";
  const auto saved = tasks::load_workflow_run("wf", "1600000000");
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->dag, *session.active_workflow_dag);
}

TEST_F(WorkflowRetryTest, WithAutomaticAdvanceTheReadyNodesStart) {
  session.config.task.workflow_auto_advance = true;
  failed_with_two_waiting();
  EXPECT_EQ(retry_active_workflow_node(session, "a"), "已将节点 `a` 重新加入待办；已自动委派 1 个就绪节点");
  EXPECT_EQ(delegated(), (std::map<std::string, std::string>{{"coder", "[workflow:a] 做 a"}}));
  EXPECT_EQ(status("a"), "running");
  EXPECT_EQ(tasks::load_workflow_run("wf", "1600000000")->dag.nodes[0].status, "running");
}

}  // namespace
}  // namespace zelt::delegation
