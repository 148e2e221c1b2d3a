#include "ai/tasks/workflow/workflow_nodes.hpp"

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "base/testing/scoped_temp_dir.hpp"
#include "base/text_truncate.hpp"

namespace zelt::tasks {
namespace {

WorkflowNode node(std::string id, std::vector<std::string> deps = {}, std::string status = {}) {
  WorkflowNode n;
  n.id = std::move(id);
  n.depends_on = std::move(deps);
  n.status = std::move(status);
  return n;
}

std::vector<std::string> statuses(const std::vector<WorkflowNode>& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.push_back(n.status);
  return out;
}

std::string chars(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += "字";
  return out;
}

TEST(WorkflowNodes, BuiltFromFileNodesInOrder) {
  const std::vector<WorkflowFileNode> file{{"a", "coder", "write", {}, true, 2, {"out.txt"}},
                                           {"b", "qa", "check", {"a"}, false, 0, {}}};
  const auto nodes = workflow_nodes_from_file(file);
  ASSERT_EQ(nodes.size(), 2u);
  WorkflowNode first = node("a");
  first.agent_id = "coder";
  first.task = "write";
  first.optional = true;
  first.retry = 2;
  first.output_gates = {"out.txt"};
  EXPECT_EQ(nodes[0], first);
  EXPECT_EQ(nodes[1].depends_on, std::vector<std::string>{"a"});
  EXPECT_EQ(nodes[1].status, "");
  EXPECT_EQ(nodes[1].retry_used, 0u);
}

TEST(WorkflowNodes, FailureBlocksPendingDependantsOnly) {
  // a fails; b (pending) and c (done) depend on it; d depends only on c; e depends on b; f on d.
  std::vector<WorkflowNode> nodes{node("a", {}, "running"), node("b", {"a"}), node("c", {"a"}, "done"),
                                  node("d", {"c"}), node("e", {"b"}, "pending"), node("f", {"c", "zz"})};
  mark_workflow_node_failed(nodes, "a", "boom");
  EXPECT_EQ(statuses(nodes), (std::vector<std::string>{"failed", "blocked", "done", "", "blocked", ""}));
  EXPECT_EQ(nodes[0].result_summary, "boom");
  EXPECT_EQ(nodes[1].result_summary, kUpstreamFailedSummary);
  EXPECT_EQ(nodes[4].result_summary, kUpstreamFailedSummary);

  // An unknown id marks nothing but still blocks the pending nodes that name it.
  mark_workflow_node_failed(nodes, "zz", "gone");
  EXPECT_EQ(statuses(nodes), (std::vector<std::string>{"failed", "blocked", "done", "", "blocked", "blocked"}));
}

TEST(WorkflowNodes, ChainIsBlockedThroughAndDuplicateIdsHitTheFirst) {
  std::vector<WorkflowNode> nodes{node("A"), node("B", {"A"}), node("C", {"B"}), node("A", {}, "done")};
  mark_workflow_node_failed(nodes, "A", "x");
  EXPECT_EQ(statuses(nodes), (std::vector<std::string>{"failed", "blocked", "blocked", "done"}));
}

TEST(WorkflowNodes, SummariesAreCutByCharacters) {
  struct Case {
    std::size_t length;
    std::size_t kept;
  };
  for (const auto& c : {Case{500, 500}, Case{501, 500}, Case{3, 3}}) {
    SCOPED_TRACE(c.length);
    std::vector<WorkflowNode> nodes{node("a"), node("b")};
    mark_workflow_node_failed(nodes, "a", chars(c.length));
    EXPECT_EQ(nodes[0].result_summary, chars(c.kept));
    mark_workflow_node_skipped(nodes, "b", chars(c.length));
    EXPECT_EQ(nodes[1].result_summary, chars(c.kept));
    EXPECT_EQ(nodes[1].status, "skipped");
  }
  std::vector<WorkflowNode> nodes{node("a")};
  abort_workflow_node(nodes, "a", chars(300));
  EXPECT_EQ(nodes[0].status, "failed");
  EXPECT_EQ(nodes[0].result_summary, "用户中止: " + chars(200));
}

TEST(WorkflowNodes, SkippingLeavesDependantsAndUnknownIdsAlone) {
  std::vector<WorkflowNode> nodes{node("a"), node("b", {"a"})};
  const auto before = nodes;
  mark_workflow_node_skipped(nodes, "nope", "r");
  EXPECT_EQ(nodes, before);
  mark_workflow_node_skipped(nodes, "a", "r");
  EXPECT_EQ(statuses(nodes), (std::vector<std::string>{"skipped", ""}));
}

TEST(WorkflowNodes, CycleTest) {
  struct Case {
    std::string name;
    std::vector<WorkflowNode> nodes;
    bool cycle;
  };
  const std::vector<Case> cases{
      {"empty", {}, false},
      {"two-cycle", {node("A", {"B"}), node("B", {"A"})}, true},
      {"repeated dependency", {node("A", {"B", "B"}), node("B")}, false},
      {"diamond", {node("a"), node("b", {"a"}), node("c", {"a"}), node("d", {"b", "c"})}, false},
      {"unknown id", {node("a", {"ghost"})}, true},
      {"self", {node("a", {"a"})}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(workflow_dag_has_cycle(c.nodes), c.cycle);
  }
}

TEST(WorkflowNodes, ReadyNodesWaitWithEveryDependencySettledExactly) {
  const struct {
    const char* name;
    std::vector<WorkflowNode> nodes;
    std::vector<std::string> ready;  // ids, in nodes order
  } cases[] = {
      {"a blocked dependency settles", {node("up", {}, "blocked"), node("x", {"up"})}, {"x"}},
      {"done and skipped settle", {node("d", {}, "done"), node("s", {}, "skipped"), node("x", {"d", "s"}, "pending")},
       {"x"}},
      {"an id no node carries never settles", {node("x", {"ghost"}), node("y")}, {"y"}},
      {"only empty and pending start",
       {node("a", {}, "running"), node("b", {}, "done"), node("c", {}, "failed"), node("d", {}, "Pending"),
        node("e", {}, "pending"), node("f")},
       {"e", "f"}},
      {"comparison is exact", {node("up", {}, "Done"), node("x", {"up"}), node("up2", {}, "done "), node("y", {"up2"})},
       {}},
      {"a running or failed dependency holds", {node("r", {}, "running"), node("f", {}, "failed"), node("x", {"r"}),
       node("y", {"f"})}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> ready;
    for (const WorkflowNode* n : ready_workflow_nodes(c.nodes)) ready.push_back(n->id);
    EXPECT_EQ(ready, c.ready);
    for (const auto& n : c.nodes)
      if (std::find(c.ready.begin(), c.ready.end(), n.id) != c.ready.end()) {
        EXPECT_TRUE(workflow_node_deps_settled(c.nodes, n)) << n.id;
      }
  }
  EXPECT_TRUE(workflow_node_deps_settled({}, node("alone"))) << "no dependencies: settled";
}

TEST(WorkflowNodes, ReadyCountNeedsSatisfiedDependenciesAndExistingGates) {
  zelt::testing::ScopedTempDir root;
  std::ofstream(root / "gate.txt") << "x";
  auto gated = node("g", {"b"});
  gated.output_gates = {"gate.txt", (root / "gate.txt").string()};
  auto missing_gate = node("m", {"b"});
  missing_gate.output_gates = {"absent.txt"};
  const std::vector<WorkflowNode> nodes{node("b", {}, "blocked"), gated, missing_gate, node("free"),
                                        node("waits", {"free"}), node("ghost", {"nobody"}), node("r", {}, "running"),
                                        node("after-done", {"d", "s"}), node("d", {}, "done"), node("s", {}, "skipped")};
  EXPECT_EQ(count_ready_workflow_nodes(nodes, root.path()), 3u);  // g, free, after-done
  EXPECT_EQ(count_ready_workflow_nodes({}, root.path()), 0u);
}

TEST(WorkflowNodes, GatesNeedRegularFiles) {
  zelt::testing::ScopedTempDir root;
  std::ofstream(root / "gate.txt") << "x";
  std::filesystem::create_directory(root / "folder");
  const struct {
    const char* name;
    std::vector<std::string> gates;
    bool met;
  } cases[] = {
      {"no gates", {}, true},
      {"a file, padded with blanks", {"  gate.txt "}, true},
      {"a folder", {"folder"}, false},
      {"a blank entry", {"gate.txt", "  "}, false},
      {"a missing file after a present one", {"gate.txt", "absent.txt"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(all_files_exist(c.gates, root.path()), c.met);
  }
}

// A node with two retries fails three times: two retries, then failed (or skipped when optional,
// which frees its dependants).
TEST(WorkflowNodes, TheFailureRuleRetriesThenFailsOrSkips) {
  for (const bool optional : {false, true}) {
    SCOPED_TRACE(optional);
    std::vector<WorkflowNode> nodes{node("a"), node("b", {"a"})};
    nodes[0].retry = 2;
    nodes[0].optional = optional;
    nodes[0].status = "running";
    EXPECT_EQ(handle_workflow_node_failure(nodes, "a", "e1"), (WorkflowFailureOutcome{WorkflowFailureKind::Retry, 1, 2}));
    EXPECT_EQ(nodes[0].status, "");
    EXPECT_EQ(nodes[0].result_summary, "e1");
    EXPECT_EQ(handle_workflow_node_failure(nodes, "a", "e2"), (WorkflowFailureOutcome{WorkflowFailureKind::Retry, 2, 2}));
    const auto last = handle_workflow_node_failure(nodes, "a", chars(300));
    EXPECT_EQ(last.outcome, optional ? WorkflowFailureKind::Skipped : WorkflowFailureKind::Failed);
    if (optional) {
      EXPECT_EQ(statuses(nodes), (std::vector<std::string>{"skipped", ""}));
      EXPECT_EQ(nodes[0].result_summary, "optional 失败已跳过: " + chars(200));
      EXPECT_EQ(count_ready_workflow_nodes(nodes, std::nullopt), 1u);
    } else {
      EXPECT_EQ(statuses(nodes), (std::vector<std::string>{"failed", "blocked"}));
      EXPECT_EQ(nodes[0].result_summary, chars(300));
    }
  }
  std::vector<WorkflowNode> once{node("o")};
  once[0].optional = true;
  EXPECT_EQ(handle_workflow_node_failure(once, "o", "x").outcome, WorkflowFailureKind::Skipped);
  EXPECT_EQ(handle_workflow_node_failure(once, "nobody", "x"), WorkflowFailureOutcome{});
}

// Blocking reaches every waiting node below a failed one across levels, but stops at a node that
// runs or is done; a retry by hand (status cleared, then recompute) lets them wait again, except
// where another failed node still blocks them.
TEST(WorkflowNodes, BlockingAcrossLevelsAndRecomputing) {
  std::vector<WorkflowNode> nodes{node("a"),          node("b", {"a"}),      node("c", {"b"}),
                                  node("r", {"a"}, "running"), node("below-r", {"r"}), node("d", {"a"}, "done"),
                                  node("x"),          node("both", {"a", "x"})};
  nodes[5].result_summary = "旧结果";
  mark_workflow_node_failed(nodes, "a", "boom");
  mark_workflow_node_failed(nodes, "x", "boom");
  EXPECT_EQ(statuses(nodes),
            (std::vector<std::string>{"failed", "blocked", "blocked", "running", "", "done", "failed", "blocked"}));
  nodes[1].result_summary = "手写说明";
  nodes[0].status.clear();
  nodes[0].result_summary = "手动重试";
  recompute_blocked_nodes(nodes);
  EXPECT_EQ(statuses(nodes), (std::vector<std::string>{"", "", "", "running", "", "done", "failed", "blocked"}));
  EXPECT_EQ(nodes[1].result_summary, "手写说明");
  EXPECT_EQ(nodes[2].result_summary, "");
  EXPECT_EQ(nodes[7].result_summary, kUpstreamFailedSummary);
}

TEST(WorkflowNodes, DoneStoresTheHeadOfTheOutputAndRecomputes) {
  std::vector<WorkflowNode> nodes{node("a", {}, "running"), node("b", {"a"}, "blocked")};
  mark_workflow_node_done(nodes, "a", chars(600));
  EXPECT_EQ(statuses(nodes), (std::vector<std::string>{"done", ""}));
  EXPECT_EQ(nodes[0].result_summary, chars(500));
  nodes[1].status = "blocked";
  mark_workflow_node_done(nodes, "nobody", "x");
  EXPECT_EQ(nodes[1].status, "");
}

// A retry by hand takes only a failed or blocked node; any other leaves the run exactly as it was
// and names the status.
TEST(WorkflowNodes, RetryByHandRefusesNodesThatAreNotFailedOrBlocked) {
  const struct {
    const char* id;
    const char* error;
  } refusals[] = {
      {"run", "节点 `run` 状态为 `running`，仅 failed/blocked 可重试"},
      {"ok", "节点 `ok` 状态为 `done`，仅 failed/blocked 可重试"},
      {"new", "节点 `new` 状态为 ``，仅 failed/blocked 可重试"},
      {"gone", "无节点 `gone`"},
      {"RUN", "无节点 `RUN`"},
  };
  WorkflowDag run{"wf", {node("run", {}, "running"), node("ok", {}, "done"), node("new"),
                         node("bad", {}, "failed"), node("after", {"bad"}, "blocked")},
                  "1"};
  const WorkflowDag before = run;
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.id);
    const auto answer = retry_workflow_node(run, r.id);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().message, r.error);
    EXPECT_EQ(run, before);
  }
}

// Retrying a failed node releases the nodes it blocked; a blocked node may be retried itself and
// is blocked again at once while its upstream still fails.
TEST(WorkflowNodes, RetryByHandResetsTheNodeAndReleasesItsDependants) {
  WorkflowDag run{"wf", {node("a", {}, "failed"), node("b", {"a"}, "blocked"), node("c", {"a"}, "blocked"),
                         node("x", {}, "failed"), node("y", {"x"}, "blocked")},
                  "1"};
  run.nodes[0].retry = 2;
  run.nodes[0].retry_used = 2;
  run.nodes[0].result_summary = "boom";
  for (std::size_t i : {1u, 2u, 4u}) run.nodes[i].result_summary = std::string(kUpstreamFailedSummary);

  EXPECT_EQ(retry_workflow_node(run, "a"), "已将节点 `a` 重新加入待办");
  EXPECT_EQ(statuses(run.nodes), (std::vector<std::string>{"", "", "", "failed", "blocked"}));
  EXPECT_EQ(run.nodes[0].retry_used, 0u);
  EXPECT_EQ(run.nodes[0].retry, 2u);
  EXPECT_EQ(run.nodes[0].result_summary, "手动重试");
  EXPECT_EQ(run.nodes[1].result_summary, "");

  EXPECT_EQ(retry_workflow_node(run, "y"), "已将节点 `y` 重新加入待办");
  EXPECT_EQ(run.nodes[4].status, "blocked") << "x still fails";
  EXPECT_EQ(run.nodes[4].result_summary, kUpstreamFailedSummary);
}

}  // namespace
}  // namespace zelt::tasks
