#include "ai/tasks/workflow/workflow_dag.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/tasks/record_testing.hpp"

namespace zelt::tasks {
namespace {

using testing::read_both;
using testing::text_error;
using testing::value_error;

WorkflowNode node(std::string id, std::string agent, std::string task) {
  WorkflowNode n;
  n.id = std::move(id);
  n.agent_id = std::move(agent);
  n.task = std::move(task);
  return n;
}

TEST(WorkflowDag, MinimalGraphAndNodeTakeTheirDefaults) {
  const WorkflowDag empty = read_both<WorkflowDag>(R"({"id":"wf","nodes":[]})");
  EXPECT_EQ(empty.id, "wf");
  EXPECT_TRUE(empty.nodes.empty());  // refusing an empty graph is the runtime's
  EXPECT_EQ(empty.run_id, "");

  const WorkflowNode n = read_both<WorkflowNode>(R"({"id":"a","agent_id":"coder","task":"写测试"})");
  EXPECT_EQ(n, node("a", "coder", "写测试"));
  EXPECT_EQ(record::to_text_compact(n),
            R"({"id":"a","agent_id":"coder","task":"写测试","depends_on":[],"status":"","result_summary":"",)"
            R"("optional":false,"retry":0,"retry_used":0,"output_gates":[]})");
}

TEST(WorkflowDag, MissingKeysAndShortArrays) {
  const struct {
    const char* json;
    const char* error;
  } dag_cases[] = {
      {R"({"id":"wf"})", "missing field `nodes`"},
      {R"({"nodes":[]})", "missing field `id`"},
      {R"(["wf"])", "invalid length 1, expected struct WorkflowDag with 3 elements"},
      {R"({"id":"wf","nodes":[{"id":"a","agent_id":"x"}]})", "missing field `task`"},
      {R"({"id":"wf","nodes":[["a","x"]]})", "invalid length 2, expected struct WorkflowNode with 10 elements"},
      {R"({"id":"wf","nodes":{}})", "invalid type: map, expected a sequence"},
      {R"({"id":"wf","nodes":[{"id":"a","agent_id":"x","task":"t","retry":-2}]})",
       "invalid value: integer `-2`, expected u32"},
      {R"({"id":"wf","nodes":[{"id":"a","agent_id":"x","task":"t","retry_used":4294967296}]})",
       "invalid value: integer `4294967296`, expected u32"},
      // No key takes null, not even the defaulted ones.
      {R"({"id":"wf","nodes":[{"id":"a","agent_id":"x","task":"t","status":null}]})",
       "invalid type: null, expected a string"},
      {R"({"id":"wf","nodes":[{"id":"a","agent_id":"x","task":"t","optional":null}]})",
       "invalid type: null, expected a boolean"},
      {R"({"id":"wf","nodes":[{"id":"a","agent_id":"x","task":"t","output_gates":null}]})",
       "invalid type: null, expected a sequence"},
      {R"({"id":"wf","nodes":[],"run_id":null})", "invalid type: null, expected a string"},
      {R"({"id":"wf","nodes":null})", "invalid type: null, expected a sequence"},
  };
  for (const auto& c : dag_cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(text_error<WorkflowDag>(c.json), c.error);
    EXPECT_EQ(value_error<WorkflowDag>(c.json), c.error);
  }
  EXPECT_EQ(workflow_dag_from_value(nlohmann::json("wf")).error().message,
            "invalid type: string \"wf\", expected struct WorkflowDag");
  EXPECT_EQ(workflow_node_from_value(nlohmann::json::parse(R"(["a","x"])")).error().message,
            "invalid length 2, expected struct WorkflowNode with 10 elements");
  auto short_node = workflow_node_from_value(nlohmann::json::parse(R"(["a","x","t",["b"]])"));
  ASSERT_TRUE(short_node) << short_node.error().message;
  EXPECT_EQ(short_node->depends_on, std::vector<std::string>{"b"});
  EXPECT_EQ(text_error<WorkflowDag>(R"(["wf",[],"r",1])"), "trailing characters");
  // Three elements fill every field; the largest count reads.
  EXPECT_EQ(read_both<WorkflowDag>(R"(["wf",[],"run-1"])"), (WorkflowDag{"wf", {}, "run-1"}));
  EXPECT_EQ(read_both<WorkflowNode>(R"({"id":"a","agent_id":"x","task":"t","retry_used":4294967295})").retry_used,
            4294967295u);
}

TEST(WorkflowDag, WrittenGraphReadsBackEqualOnBothRoads) {
  WorkflowDag dag;
  dag.id = "release";
  dag.run_id = "run-7";
  WorkflowNode build = node("build", "coder", "build");
  build.status = "done";
  build.result_summary = "ok";
  build.retry = 2;
  build.retry_used = 1;
  build.output_gates = {"tests"};
  WorkflowNode ship = node("ship", "ops", "ship");
  ship.depends_on = {"build"};
  ship.optional = true;
  dag.nodes = {build, ship};
  testing::expect_round_trip(dag);
  auto from_value = workflow_dag_from_value(record::to_json(dag));
  ASSERT_TRUE(from_value) << from_value.error().message;
  EXPECT_EQ(*from_value, dag);
  // Unknown keys anywhere are skipped.
  const WorkflowDag extra = read_both<WorkflowDag>(
      R"({"id":"x","nodes":[{"id":"a","agent_id":"b","task":"c","description":{"deep":[[1]]}}],"schedule":null})");
  EXPECT_EQ(extra.nodes.size(), 1u);
}

}  // namespace
}  // namespace zelt::tasks
