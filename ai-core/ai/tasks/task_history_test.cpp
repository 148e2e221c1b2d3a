// A task's run history: one result per line through the redacting line writer, read back line by
// line with the broken lines left out.
#include <gtest/gtest.h>

#include <string>

#include "ai/tasks/task_result.hpp"
#include "base/record/json_lines.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "log/secret_hooks.hpp"

namespace zelt::tasks {
namespace {

constexpr const char* kHistorySecret = "sk-history0123456789abcdefghijklmnop";

// The secret guard's redaction at the log's seam, reduced to masking one known key.
class TaskHistory : public ::testing::Test {
 protected:
  TaskHistory() {
    log::install_secret_guard_hooks({.redact_secrets_in_text =
                                         [](std::string_view text) {
                                           std::string out(text);
                                           const std::string key = kHistorySecret;
                                           for (auto at = out.find(key); at != std::string::npos; at = out.find(key))
                                             out.replace(at, key.size(), "sk-****");
                                           return out;
                                         },
                                     .scan_shell_command_secrets = {}});
  }
  ~TaskHistory() override { log::reset_secret_guard_hooks(); }
  zelt::testing::ScopedTempDir dir_;
};

TEST_F(TaskHistory, ALineIsMaskedSortedAndReadsBack) {
  const auto file = dir_.path() / "t1" / "history.jsonl";
  TaskResult first{100, std::string("key ") + kHistorySecret + " used", true, 5, 1, std::nullopt, false, false, 1, 2, 3, 0.1};
  TaskResult second{200, "second", false, 0, 2, std::string("rejected ") + kHistorySecret, false, true, 0, 0, 0, 0.0};
  ASSERT_TRUE(append_task_history_line(file, first));
  // A line another writer left broken costs only itself.
  const std::string written = zelt::testing::read_file(file);
  zelt::testing::write_file(file, written + "{\"completed_at\":150,\"output\":\n");
  ASSERT_TRUE(append_task_history_line(file, second));

  const std::string text = zelt::testing::read_file(file);
  EXPECT_EQ(text.find(kHistorySecret), std::string::npos) << text;
  EXPECT_EQ(text.rfind(R"({"attempt":1,"completed_at":100,"completion_tokens":2,"cost_usd":0.1,"digest_emailed":false,)"
                       R"("duration_ms":5,"error":null,"output":"key sk-**** used","prompt_tokens":1,"success":true,)"
                       R"("total_tokens":3,"waiting_approval":false})"
                       "\n",
                       0),
            0u)
      << text;

  const auto lines = record::read_record_lines<TaskResult>(file);
  ASSERT_TRUE(lines) << lines.error().message;
  ASSERT_EQ(lines->records.size(), 2u);
  ASSERT_EQ(lines->skipped.size(), 1u);
  EXPECT_EQ(lines->skipped[0].line_number, 2u);
  first.output = "key sk-**** used";
  second.error = "rejected sk-****";
  EXPECT_EQ(lines->records[0], first);
  EXPECT_EQ(lines->records[1], second);
  EXPECT_EQ(*task_result_from_json(R"({"completed_at":1,"output":"o","success":true,"error":null} )"),
            (TaskResult{1, "o", true, 0, 0, std::nullopt, false, false, 0, 0, 0, 0.0}));
}

}  // namespace
}  // namespace zelt::tasks
