// A task's run history: one result per line through the redacting line writer, read back line by
// line with the broken lines left out; and the history of all tasks as the task routes list it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/tasks/task_history.hpp"
#include "ai/tasks/task_result.hpp"
#include "ai/tasks/task_store_testing.hpp"
#include "base/paths.hpp"
#include "base/record/json_lines.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::tasks {
namespace {

constexpr const char* kHistorySecret = "sk-history0123456789abcdefghijklmnop";

class TaskHistory : public ::testing::Test {
 protected:
  testing::MaskedSecret masked_{kHistorySecret};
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

namespace zelt::tasks {
namespace {

class TaskHistoryListing : public testing::TaskStoreTest {
 protected:
  static std::filesystem::path history_of(std::string_view task_id) {
    return base::data_dir() / "ai" / "tasks" / std::string(task_id) / "history.jsonl";
  }
  static void add_history_result(std::string_view task_id, std::int64_t completed_at, bool success) {
    TaskResult result;
    result.completed_at = completed_at;
    result.success = success;
    result.output = std::string(task_id) + "@" + std::to_string(completed_at);
    ASSERT_TRUE(append_task_history_line(history_of(task_id), result));
  }
  static std::vector<std::string> listed(const std::vector<TaskHistoryItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.task_name + ":" + item.result.output);
    return out;
  }
};

TEST_F(TaskHistoryListing, AllTasksNewestFirstFilteredAndPaged) {
  AiTask first = interval_task("t1");
  first.name = "first";
  AiTask second = interval_task("t2");
  second.name = "second";
  store_tasks({first, second});
  add_history_result("t1", 100, true);
  add_history_result("t1", 300, true);
  add_history_result("t2", 200, false);
  add_history_result("t2", 300, true);  // the same time as t1's: folder and line order decide
  add_history_result("gone", 250, true);
  write_file(history_of("t2"), read_file(history_of("t2")) + "not a result\n");
  std::filesystem::create_directories(base::data_dir() / "ai" / "tasks" / "no-history");
  write_file(base::data_dir() / "ai" / "tasks" / "audit.jsonl", "{}\n");

  const auto all = list_task_history(10, 0, std::nullopt, std::nullopt);
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[0].result.completed_at, 300);
  EXPECT_EQ(all[1].result.completed_at, 300);
  EXPECT_EQ(listed({all.begin() + 2, all.end()}),
            (std::vector<std::string>{"gone:gone@250", "second:t2@200", "first:t1@100"}))
      << "a task no longer stored is named by its id";
  EXPECT_EQ(all[2].task_id, "gone");

  EXPECT_EQ(listed(list_task_history(10, 0, "t2", std::nullopt)),
            (std::vector<std::string>{"second:t2@300", "second:t2@200"}));
  EXPECT_EQ(listed(list_task_history(10, 0, std::nullopt, false)), (std::vector<std::string>{"second:t2@200"}));
  EXPECT_EQ(listed(list_task_history(2, 3, std::nullopt, std::nullopt)),
            (std::vector<std::string>{"second:t2@200", "first:t1@100"}));
  EXPECT_TRUE(list_task_history(10, 5, std::nullopt, std::nullopt).empty()) << "an offset past the end";
  EXPECT_EQ(list_task_history(0, 0, std::nullopt, std::nullopt).size(), 1u);
  EXPECT_TRUE(list_task_history(10, 0, "t", std::nullopt).empty());

  std::string many;
  for (int i = 0; i < 600; ++i) many += R"({"completed_at":)" + std::to_string(i) + R"(,"output":"","success":true})" "\n";
  write_file(history_of("t1"), many);
  const auto capped = list_task_history(10000, 0, "t1", std::nullopt);
  ASSERT_EQ(capped.size(), 500u);
  EXPECT_EQ(capped.front().result.completed_at, 599);

  std::filesystem::remove_all(base::data_dir() / "ai" / "tasks");
  EXPECT_TRUE(list_task_history(10, 0, std::nullopt, std::nullopt).empty());
}

}  // namespace
}  // namespace zelt::tasks
