#include "ai/tasks/task_result.hpp"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "ai/tasks/record_testing.hpp"
#include "ai/tasks/upstream_output.hpp"

namespace zelt::tasks {
namespace {

using testing::read_both;
using testing::text_error;

TEST(TaskResult, TextInValueAndTheThreeFormsOut) {
  const std::string kDefaultsCompact =
      R"({"completed_at":5,"output":"o","success":true,"duration_ms":0,"attempt":0,"error":null,)"
      R"("digest_emailed":false,"waiting_approval":false,"prompt_tokens":0,"completion_tokens":0,"total_tokens":0,)"
      R"("cost_usd":0.0})";
  const struct {
    std::string text;
    std::string compact;
    std::string tree;  // the value tree as text: keys in byte order
  } cases[] = {
      {R"({"completed_at":5,"output":"o","success":true})", kDefaultsCompact,
       R"({"attempt":0,"completed_at":5,"completion_tokens":0,"cost_usd":0.0,"digest_emailed":false,"duration_ms":0,)"
       R"("error":null,"output":"o","prompt_tokens":0,"success":true,"total_tokens":0,"waiting_approval":false})"},
      {R"([5,"o",true])", kDefaultsCompact, ""},
      {R"({"completed_at":5,"output":"o","success":true,"error":null,"cost_usd":1})",
       R"({"completed_at":5,"output":"o","success":true,"duration_ms":0,"attempt":0,"error":null,)"
       R"("digest_emailed":false,"waiting_approval":false,"prompt_tokens":0,"completion_tokens":0,"total_tokens":0,)"
       R"("cost_usd":1.0})", ""},
      {R"([-3,"out",false,1200,2,"boom",true,true,10,20,31,0.1])",
       R"({"completed_at":-3,"output":"out","success":false,"duration_ms":1200,"attempt":2,"error":"boom",)"
       R"("digest_emailed":true,"waiting_approval":true,"prompt_tokens":10,"completion_tokens":20,"total_tokens":31,)"
       R"("cost_usd":0.1})",
       R"({"attempt":2,"completed_at":-3,"completion_tokens":20,"cost_usd":0.1,"digest_emailed":true,)"
       R"("duration_ms":1200,"error":"boom","output":"out","prompt_tokens":10,"success":false,"total_tokens":31,)"
       R"("waiting_approval":true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const TaskResult result = read_both<TaskResult>(c.text);
    EXPECT_EQ(record::to_text_compact(result), c.compact);
    EXPECT_EQ(nlohmann::ordered_json::parse(record::to_text_pretty(result)).dump(), c.compact);
    EXPECT_EQ(record::to_json(result).dump(), c.tree.empty() ? nlohmann::json::parse(c.compact).dump() : c.tree);
    testing::expect_round_trip(result);
  }
}

TEST(TaskResult, Refusals) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"completed_at":5,"output":"o"})", "missing field `success`"},
      {R"([5,"o"])", "invalid length 2, expected struct TaskResult with 12 elements"},
      {R"({"completed_at":5,"output":null,"success":true})", "invalid type: null, expected a string"},
      {R"({"completed_at":5.5,"output":"o","success":true})", "invalid type: floating point `5.5`, expected i64"},
      {R"({"duration_ms":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"total_tokens":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"completed_at":5,"output":"o","success":true,"prompt_tokens":5000000000})",
       "invalid value: integer `5000000000`, expected u32"},
      {R"({"success":true,"output":"o"})", "missing field `completed_at`"},
      {R"({"attempt":null})", "invalid type: null, expected u32"},
      {R"(true)", "invalid type: boolean `true`, expected struct TaskResult"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_error<TaskResult>(c.text), c.message);
  }
  // The run's length is 64 bits wide, its token counts 32.
  EXPECT_EQ(read_both<TaskResult>(R"({"completed_at":5,"output":"o","success":true,"duration_ms":5000000000})").duration_ms,
            5000000000u);
}

// The outputs of upstream tasks: every key required and always written.
TEST(UpstreamInject, EveryKeyRequiredAndWritten) {
  const UpstreamInject inject = read_both<UpstreamInject>(
      R"({"outputs":[{"task_id":"a","task_name":"fetch","output":"42","success":true,"extra":1},["b","build","",false]]})");
  ASSERT_EQ(inject.outputs.size(), 2u);
  EXPECT_EQ(inject.outputs[1], (UpstreamTaskOutput{"b", "build", "", false}));
  const std::string compact =
      R"({"outputs":[{"task_id":"a","task_name":"fetch","output":"42","success":true},)"
      R"({"task_id":"b","task_name":"build","output":"","success":false}]})";
  EXPECT_EQ(record::to_text_compact(inject), compact);
  EXPECT_EQ(record::to_json(inject).dump(), nlohmann::json::parse(compact).dump());
  testing::expect_round_trip(inject);
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"outputs":[{"task_id":"a","output":"o","success":true}]})", "missing field `task_name`"},
      {R"({})", "missing field `outputs`"},
      {R"({"outputs":null})", "invalid type: null, expected a sequence"},
      {R"({"outputs":[["a","n","o"]]})", "invalid length 3, expected struct UpstreamTaskOutput with 4 elements"},
      {R"([])", "invalid length 0, expected struct UpstreamInject with 1 element"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_error<UpstreamInject>(c.text), c.message);
  }
}

}  // namespace
}  // namespace zelt::tasks
