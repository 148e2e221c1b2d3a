#include "ai/tasks/workflow/workflow_nodes.hpp"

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

}  // namespace
}  // namespace zelt::tasks
