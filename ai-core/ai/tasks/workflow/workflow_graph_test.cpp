// The workflow graph: building and checking it, its status lines and counts, and the nodes that
// may be dispatched with their gates.
#include "ai/tasks/workflow/workflow_graph.hpp"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::tasks {
namespace {

WorkflowFileNode graph_file_node(std::string id, std::string agent, std::vector<std::string> deps = {}) {
  return WorkflowFileNode{std::move(id), std::move(agent), "task", std::move(deps), false, 0, {}};
}

WorkflowNode graph_node(std::string id, std::string status, std::vector<std::string> deps = {}) {
  WorkflowNode n;
  n.id = std::move(id);
  n.agent_id = "coder";
  n.status = std::move(status);
  n.depends_on = std::move(deps);
  return n;
}

std::vector<std::string> graph_ids(const std::vector<const WorkflowNode*>& nodes) {
  std::vector<std::string> out;
  for (const auto* n : nodes) out.push_back(n->id);
  return out;
}

TEST(WorkflowGraph, BuildingChecksTheGraphInOrder) {
  using N = std::vector<WorkflowFileNode>;
  const struct {
    const char* name;
    N nodes;
    std::string error;  // empty: valid
  } cases[] = {
      {"no nodes", {}, "工作流无节点"},
      {"a duplicate id comes before a missing agent", {graph_file_node("a", ""), graph_file_node("a", "qa")},
       "Workflow DAG 节点 id 重复"},
      {"a blank id", {graph_file_node(" \t", "qa")}, "Workflow 节点 id 不能为空"},
      {"a blank agent", {graph_file_node("a", "  ")}, "节点 `a` 缺少 agent_id"},
      {"a dependency with a leading blank", {graph_file_node("a", "qa"), graph_file_node("b", "qa", {" a"})},
       "节点 `b` 依赖未知 id ` a`"},
      {"a node on itself", {graph_file_node("a", "qa", {"a"})}, "Workflow DAG 存在循环依赖"},
      {"two nodes on each other", {graph_file_node("a", "qa", {"b"}), graph_file_node("b", "qa", {"a"})},
       "Workflow DAG 存在循环依赖"},
      {"a chain", {graph_file_node("a", "qa"), graph_file_node("b", "qa", {"a", "a"})}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dag = build_workflow_dag(WorkflowFile{"wf", "", c.nodes, std::nullopt});
    if (c.error.empty()) {
      ASSERT_TRUE(dag) << dag.error().message;
      EXPECT_EQ(dag->id, "wf");
      EXPECT_EQ(dag->run_id, "");
      EXPECT_EQ(dag->nodes.size(), c.nodes.size());
    } else {
      ASSERT_FALSE(dag);
      EXPECT_EQ(dag.error().message, c.error);
    }
  }
  EXPECT_EQ(validate_workflow_dag(WorkflowDag{}).error().message, "Workflow DAG 无节点");
}

TEST(WorkflowGraph, ParsingTakesObjectsAndArraysUnchecked) {
  const auto dag = parse_workflow_dag_json(nlohmann::json::parse(R"({"id":"w","nodes":[["a","b","t"]]})"));
  ASSERT_TRUE(dag);
  EXPECT_EQ(dag->nodes.at(0).agent_id, "b");
  EXPECT_TRUE(parse_workflow_dag_json(nlohmann::json::parse(R"(["w",[]])")));  // no nodes, not checked
  EXPECT_EQ(parse_workflow_dag_json(nlohmann::json::parse(R"({"id":"w"})")).error().message, "missing field `nodes`");
}

// An unknown status such as "paused" counts as waiting, shows ⏸ with its own text and is never
// dispatched; an empty id shows as "dag" and an empty status as "pending".
TEST(WorkflowGraph, StatusLinesAndCounts) {
  const WorkflowDag dag{"",
                        {graph_node("a", "done"), graph_node("b", "failed"), graph_node("c", "running"),
                         graph_node("d", ""), graph_node("e", "paused"), graph_node("f", "skipped"),
                         graph_node("g", "blocked"), graph_node("h", "pending")},
                        ""};
  EXPECT_EQ(count_workflow_node_states(dag), (WorkflowNodeCounts{3, 1, 1, 3}));
  EXPECT_EQ(render_workflow_status(dag),
            (std::vector<std::string>{"Workflow `dag`：完成 3 · 失败 1 · 运行 1 · 待办 3", "  ✅ a → coder (done)",
                                      "  ❌ b → coder (failed)", "  ⏳ c → coder (running)", "  ⏸ d → coder (pending)",
                                      "  ⏸ e → coder (paused)", "  ⏭ f → coder (skipped)", "  🚫 g → coder (blocked)",
                                      "  ⏸ h → coder (pending)"}));
  EXPECT_EQ(graph_ids(dispatchable_workflow_nodes(dag, {}, std::nullopt)), (std::vector<std::string>{"d", "h"}));
}

TEST(WorkflowGraph, TheIndexKeepsTheLastNodeOfAnId) {
  WorkflowFile file{"w", "", {graph_file_node("a", "first"), graph_file_node("b", "qa"), graph_file_node("a", "last")},
                    std::nullopt};
  const auto index = index_workflow_file_nodes(file);
  EXPECT_EQ(index.size(), 2u);
  EXPECT_EQ(index.at("a").agent_id, "last");
}

// The definition's gates decide when it has any; else the graph node's own.
TEST(WorkflowGraph, DispatchFollowsDependenciesAndTheDefinitionsGates) {
  zelt::testing::ScopedTempDir workspace;
  std::ofstream(workspace / "ready.txt") << "x";
  WorkflowDag dag{"w",
                  {graph_node("up", "done"), graph_node("own-gate", "", {"up"}), graph_node("file-gate", ""),
                   graph_node("waits", "", {"running"}), graph_node("running", "running"),
                   graph_node("unknown-dep", "", {"nobody"})},
                  ""};
  dag.nodes[1].output_gates = {"ready.txt"};
  dag.nodes[2].output_gates = {"ready.txt"};
  WorkflowFile file{"w", "", {graph_file_node("file-gate", "qa")}, std::nullopt};
  file.nodes[0].output_gates = {"missing.txt"};
  const auto index = index_workflow_file_nodes(file);
  EXPECT_EQ(graph_ids(dispatchable_workflow_nodes(dag, index, workspace.path())),
            (std::vector<std::string>{"own-gate"}));
  file.nodes[0].output_gates = {(workspace / "ready.txt").string()};
  EXPECT_EQ(graph_ids(dispatchable_workflow_nodes(dag, index_workflow_file_nodes(file), workspace.path())),
            (std::vector<std::string>{"own-gate", "file-gate"}));
  // Without a workspace the relative gate is looked for in the working folder.
  EXPECT_EQ(graph_ids(dispatchable_workflow_nodes(dag, {}, std::nullopt)), (std::vector<std::string>{}));
}

}  // namespace
}  // namespace zelt::tasks
