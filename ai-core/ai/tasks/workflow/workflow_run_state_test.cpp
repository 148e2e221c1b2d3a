// Saved workflow runs: the defaults and refusals, and a run read back equal whatever the order of
// its retry counts.
#include "ai/tasks/workflow/workflow_run_state.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ai/tasks/record_testing.hpp"

namespace zelt::tasks {
namespace {

using testing::read_both;
using testing::text_error;

const std::string kRunDag = R"({"id":"wf","nodes":[{"id":"a","agent_id":"coder","task":"t"}]})";

TEST(WorkflowRunState, DefaultsAndRefusals) {
  const WorkflowRunState plain = read_both<WorkflowRunState>(
      R"({"run_id":"r1","workflow_id":"wf","dag":)" + kRunDag + R"(,"started_at_secs":-7})");
  EXPECT_TRUE(plain.node_retries.empty());
  EXPECT_EQ(plain.started_at_secs, -7);
  EXPECT_EQ(plain.dag.nodes.at(0).agent_id, "coder");
  EXPECT_EQ(read_both<WorkflowRunState>(R"(["r1","wf",)" + kRunDag + R"(,{},-7])"), plain);
  EXPECT_EQ(read_both<WorkflowRunState>(R"({"run_id":"r1","workflow_id":"wf","dag":)" + kRunDag +
                                        R"(,"node_retries":{"a":1,"a":3},"started_at_secs":-7})")
                .node_retries.at("a"),
            3u)
      << "a node id given twice keeps its later count";

  const std::string limit = ", expected struct WorkflowRunState with 5 elements";
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"run_id":"r1","workflow_id":"wf","dag":)" + kRunDag + "}", "missing field `started_at_secs`"},
      {R"({"run_id":"r1","workflow_id":"wf","started_at_secs":1})", "missing field `dag`"},
      {R"({"workflow_id":"wf"})", "missing field `run_id`"},
      // The count is the number of values given, also where a defaulted one would come next.
      {R"(["r1","wf",)" + kRunDag + "]", "invalid length 3" + limit},
      {R"(["r1","wf",)" + kRunDag + ",{}]", "invalid length 4" + limit},
      {R"({"run_id":"r1","workflow_id":"wf","dag":)" + kRunDag + R"(,"node_retries":null,"started_at_secs":1})",
       "invalid type: null, expected a map"},
      {R"({"run_id":"r1","workflow_id":"wf","dag":)" + kRunDag + R"(,"node_retries":{"a":-1},"started_at_secs":1})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"run_id":"r1","workflow_id":"wf","dag":)" + kRunDag + R"(,"started_at_secs":1.5})",
       "invalid type: floating point `1.5`, expected i64"},
      {R"({"run_id":"r1","workflow_id":"wf","dag":{"id":"wf","nodes":[{"id":"a","agent_id":"b","task":"t","status":null}]},)"
       R"("started_at_secs":1})",
       "invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_error<WorkflowRunState>(c.text), c.message);
  }
}

TEST(WorkflowRunState, WrittenRunReadsBackEqualWhateverTheOrderOfItsRetries) {
  const std::string head = R"({"run_id":"1700000000-0f","workflow_id":"wf","dag":)" + kRunDag + R"(,"node_retries":)";
  const WorkflowRunState forward = read_both<WorkflowRunState>(head + R"({"a":1,"b":2},"started_at_secs":5})");
  const WorkflowRunState backward = read_both<WorkflowRunState>(head + R"({"b":2,"a":1},"started_at_secs":5})");
  EXPECT_EQ(forward, backward);
  const std::string text = workflow_run_state_to_json(backward);
  EXPECT_EQ(workflow_run_state_from_json(text), forward);
  EXPECT_EQ(text.rfind("{\n  \"run_id\": \"1700000000-0f\",\n  \"workflow_id\": \"wf\",\n  \"dag\": {\n    \"id\": \"wf\",", 0),
            0u)
      << text;
  EXPECT_NE(text.find("\"node_retries\": {\n    \"a\": 1,\n    \"b\": 2\n  },\n  \"started_at_secs\": 5\n}"),
            std::string::npos)
      << text;
  // Every key of the graph is written, empty ones too.
  EXPECT_NE(text.find("\"run_id\": \"\""), std::string::npos);
  EXPECT_NE(text.find("\"result_summary\": \"\""), std::string::npos);
  EXPECT_NE(text.find("\"retry_used\": 0"), std::string::npos);
  EXPECT_EQ(workflow_run_state_from_json(text + " x").error().message.find("trailing characters"), 0u);
}

}  // namespace
}  // namespace zelt::tasks
