// The body of the tasks route read through the request body reader: the refusal statuses and
// the detail paths of faults nested in the task definition.
#include "ai/tasks/new_task_spec.hpp"

#include <gtest/gtest.h>

#include <string>

#include "agent/server/web_api/body_testing.hpp"
#include "agent/server/web_api/json_body.hpp"

namespace zelt::web_api {
namespace {

using testing::json_request;

constexpr const char* kSpec =
    R"({"name":"n","agent_id":"a","prompt":"p","interval_minutes":5,"schedule":{"kind":"interval","minutes":5},)"
    R"("run_on_create":true,"catch_up":"run_once","notify":[],"triggers":[{"kind":"git_commit"}],)"
    R"("max_retries":0,"timeout_secs":60)";

TEST(TasksPostBodyRead, ATaskDefinitionReadsWithItsNestedRecords) {
  const auto read = read_json_body<tasks::TasksPostBody>(
      json_request(std::string(R"({"action":"create","task":)") + kSpec + R"(,"priority":"low"}})"));
  ASSERT_TRUE(read) << read.error().body;
  EXPECT_EQ(read->action, "create");
  ASSERT_TRUE(read->task);
  EXPECT_EQ(read->task->catch_up, tasks::CatchUpPolicy::RunOnce);
  EXPECT_EQ(read->task->priority, tasks::TaskPriority::Low);
  ASSERT_EQ(read->task->triggers.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<tasks::task_trigger::GitCommit>(read->task->triggers[0]));
}

TEST(TasksPostBodyRead, Refusals) {
  constexpr const char* kParse = "Failed to parse the request body as JSON: ";
  constexpr const char* kFit = "Failed to deserialize the JSON body into the target type: ";
  const std::string task = std::string(R"({"action":"create","task":)") + kSpec;
  const struct {
    std::string body;
    int status;
    std::string text;
  } cases[] = {
      {R"({"action":"a","action":"b"})", 422, std::string(kFit) + "duplicate field `action` at line 1 column 22"},
      {R"({"Action":"list"})", 422, std::string(kFit) + "missing field `action` at line 1 column 17"},
      {task + R"(,"priority":"Low"}})", 422,
       std::string(kFit) + "task.priority: unknown variant `Low`, expected one of `low`, `normal`, `high` at line 1 column " +
           std::to_string(task.size() + 17)},
      {task + R"(,"priority":1}})", 400, std::string(kParse) + "expected value at line 1 column " +
                                             std::to_string(task.size() + 13)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto read = read_json_body<tasks::TasksPostBody>(json_request(c.body));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().status, c.status);
    EXPECT_EQ(read.error().body, c.text);
  }
}

}  // namespace
}  // namespace zelt::web_api
