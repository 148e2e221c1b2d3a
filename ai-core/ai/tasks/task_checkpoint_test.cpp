#include "ai/tasks/task_checkpoint.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ai/tasks/record_testing.hpp"

namespace zelt::tasks {
namespace {

using testing::read_both;
using testing::text_error;
using testing::value_error;

TEST(TaskCheckpoint, RequiredKeysAndDefaults) {
  const char* minimal = R"({"task_id":"t1","conversation_id":"c1","prompt":"p","status":"interrupted","updated_at":-1})";
  const TaskCheckpoint c = read_both<TaskCheckpoint>(minimal);
  EXPECT_EQ(c.partial_output, "");
  EXPECT_FALSE(c.reason);
  EXPECT_FALSE(c.resume_context);
  EXPECT_EQ(c.updated_at, -1);
  EXPECT_EQ(record::to_text_pretty(c),
            "{\n"
            "  \"task_id\": \"t1\",\n"
            "  \"conversation_id\": \"c1\",\n"
            "  \"prompt\": \"p\",\n"
            "  \"status\": \"interrupted\",\n"
            "  \"reason\": null,\n"
            "  \"partial_output\": \"\",\n"
            "  \"resume_context\": null,\n"
            "  \"updated_at\": -1\n"
            "}");

  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"task_id":"t","conversation_id":"c","prompt":"p","status":"s"})", "missing field `updated_at`"},
      {R"({"conversation_id":"c"})", "missing field `task_id`"},
      {R"(["t","c","p","s",null,"out",null])", "invalid length 7, expected struct TaskCheckpoint with 8 elements"},
      // Four values: the optional texts and the output take their defaults, `updated_at` is missing.
      {R"(["t","c","p","s"])", "invalid length 7, expected struct TaskCheckpoint with 8 elements"},
      {R"(["t","c"])", "invalid length 2, expected struct TaskCheckpoint with 8 elements"},
      {R"({"partial_output":null})", "invalid type: null, expected a string"},
      {R"({"updated_at":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"updated_at":"5"})", "invalid type: string \"5\", expected i64"},
      {R"({"updated_at":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {"[]", "invalid length 0, expected struct TaskCheckpoint with 8 elements"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.json);
    EXPECT_EQ(text_error<TaskCheckpoint>(row.json), row.error);
    EXPECT_EQ(value_error<TaskCheckpoint>(row.json), row.error);
  }
  TaskCheckpoint full = c;
  full.reason = "timeout";
  full.partial_output = "部分输出\n";
  full.resume_context = "继续";
  testing::expect_round_trip(full);
}

// The file's text entry: positions in the messages, any status word, the array form in full.
TEST(TaskCheckpoint, TheFileEntry) {
  const auto fresh = task_checkpoint_from_json(R"({"task_id":"t","conversation_id":"c","prompt":"p","status":"done",)"
                                               R"("reason":null,"resume_context":null,"updated_at":-1})");
  ASSERT_TRUE(fresh) << fresh.error().message;
  EXPECT_EQ(fresh->status, "done") << "any word is read";
  EXPECT_FALSE(fresh->reason || fresh->resume_context);
  const auto full = task_checkpoint_from_json(R"(["t","c","p","interrupted",null,"half","approved: ls",9])");
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(full->resume_context, "approved: ls");
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {R"(["t","c","p","running"])",
       "invalid length 7, expected struct TaskCheckpoint with 8 elements at line 1 column 23"},
      {R"(["t","c","p","s",null,"",null,1,2])", "trailing characters at line 1 column 33"},
      {R"({"updated_at":1e9})", "invalid type: floating point `1000000000.0`, expected i64 at line 1 column 17"},
      {R"({"task_id":"t","conversation_id":"c","prompt":"p","updated_at":1} )",
       "missing field `status` at line 1 column 65"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = task_checkpoint_from_json(c.text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, c.message);
  }
}

}  // namespace
}  // namespace zelt::tasks
