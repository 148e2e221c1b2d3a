#include <algorithm>

#include "ai/tasks/due_run_order.hpp"
#include "ai/tasks/task_checkpoint.hpp"
#include "ai/tasks/task_files.hpp"
#include "ai/tasks/task_store_testing.hpp"
#include "log/secret_hooks.hpp"

namespace zelt::tasks {
namespace {

using testing::TaskStoreTest;

AiTask run_support_task(std::string id, TaskPriority priority, std::optional<std::int64_t> next) {
  AiTask task;
  task.id = std::move(id);
  task.priority = priority;
  task.next_run_at = next;
  return task;
}

std::vector<std::string> run_support_order(std::vector<AiTask> tasks, std::int64_t now, std::uint64_t aging) {
  std::stable_sort(tasks.begin(), tasks.end(),
                   [&](const AiTask& a, const AiTask& b) { return due_run_order(a, b, now, aging); });
  std::vector<std::string> ids;
  for (const auto& t : tasks) ids.push_back(t.id);
  return ids;
}

TEST(DueRunOrder, AgingRaisesPriorityAtMostToHigh) {
  using P = TaskPriority;
  const std::int64_t now = 10000;
  const struct {
    const char* what;
    std::vector<AiTask> tasks;
    std::uint64_t aging;
    std::vector<std::string> order;
  } cases[] = {
      {"a normal task one period overdue scores like a high one; the earlier first",
       {run_support_task("late-normal", P::Normal, now - 600), run_support_task("high", P::High, now - 10),
        run_support_task("fresh-normal", P::Normal, now - 599)},
       600,
       {"late-normal", "high", "fresh-normal"}},
      {"a low task five periods overdue reaches 2, not 5",
       {run_support_task("high", P::High, now - 10), run_support_task("low", P::Low, now - 3000)},
       600,
       {"low", "high"}},
      {"without aging a low task stays last",
       {run_support_task("low", P::Low, now - 3000), run_support_task("normal", P::Normal, now)},
       0,
       {"normal", "low"}},
      {"no next run comes first, then by id",
       {run_support_task("b", P::Normal, std::nullopt), run_support_task("c", P::Normal, now - 1),
        run_support_task("a", P::Normal, std::nullopt)},
       0,
       {"a", "b", "c"}},
      {"equal requests keep their order",
       {run_support_task("same", P::Low, 5), run_support_task("same", P::Low, 5)},
       0,
       {"same", "same"}},
      {"a next run far in the past saturates instead of wrapping",
       {run_support_task("ancient", P::Normal, std::numeric_limits<std::int64_t>::min()),
        run_support_task("high", P::High, now)},
       1,
       {"ancient", "high"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run_support_order(c.tasks, now, c.aging), c.order);
  }
}

TEST_F(TaskStoreTest, TaskFilesExistOnlyForPlainAsciiIds) {
  const struct {
    const char* id;
    bool has_files;
  } cases[] = {{"daily-report_2", true}, {"a b", false}, {"a/b", false}, {"", false},
               {"a.b", false},          {"tâche", false}, {"..", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(task_checkpoint_path(c.id).has_value(), c.has_files);
    EXPECT_EQ(task_idempotency_path(c.id).has_value(), c.has_files);
  }
  EXPECT_EQ(*task_idempotency_path("t-1"), base::data_dir() / "ai/tasks/t-1/idempotency.jsonl");
  EXPECT_STREQ(default_idempotency_status(), "done");
}

TEST_F(TaskStoreTest, CheckpointLifecycle) {
  EXPECT_FALSE(has_task_checkpoint("job"));
  append_checkpoint_context("job", "nothing to append to");
  EXPECT_FALSE(std::filesystem::exists(*task_checkpoint_path("job")));

  save_task_checkpoint("job", "conv-1", "do it");
  auto saved = load_task_checkpoint("job");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, "running");
  EXPECT_EQ(saved->reason, std::nullopt);

  log::install_secret_guard_hooks(
      {.redact_secrets_in_text = [](std::string_view t) { return std::string(t == "secret" ? "****" : t); },
       .scan_shell_command_secrets = {}});
  mark_task_checkpoint_interrupted("job", "interrupted", "secret");
  append_checkpoint_context("job", "x");
  append_checkpoint_context("job", "y");
  log::reset_secret_guard_hooks();
  const auto marked = load_task_checkpoint("job");
  ASSERT_TRUE(marked);
  EXPECT_EQ(marked->status, "interrupted");
  EXPECT_EQ(marked->reason, "interrupted");
  EXPECT_EQ(marked->partial_output, "****");
  EXPECT_EQ(marked->resume_context, "x\n\ny");
  EXPECT_EQ(marked->conversation_id, "conv-1");

  clear_task_checkpoint("job");
  EXPECT_FALSE(has_task_checkpoint("job"));
  clear_task_checkpoint("job");  // a missing file is no failure
}

TEST_F(TaskStoreTest, CheckpointFilesThatDoNotCount) {
  const auto path = *task_checkpoint_path("job");
  const struct {
    const char* what;
    const char* text;
    bool loads;
  } cases[] = {
      {"optional keys missing", R"({"task_id":"job","conversation_id":"c","prompt":"p","status":"running","updated_at":1})",
       true},
      {"another task's", R"({"task_id":"other","conversation_id":"c","prompt":"p","status":"running","updated_at":1})",
       false},
      {"no conversation", R"({"task_id":"job","conversation_id":"","prompt":"p","status":"running","updated_at":1})",
       false},
      {"no updated_at", R"({"task_id":"job","conversation_id":"c","prompt":"p","status":"running"})", false},
      {"not JSON", "{", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(path, c.text);
    const auto loaded = load_task_checkpoint("job");
    EXPECT_EQ(loaded.has_value(), c.loads);
    if (loaded) {
      EXPECT_EQ(loaded->reason, std::nullopt);
      EXPECT_EQ(loaded->partial_output, "");
      EXPECT_EQ(loaded->resume_context, std::nullopt);
    }
  }

  write_file(*task_idempotency_path("bare"), "{}\n");
  EXPECT_FALSE(discard_task_checkpoint("bare"));
  EXPECT_FALSE(std::filesystem::exists(*task_idempotency_path("bare"))) << "the journal goes all the same";
  save_task_checkpoint("bare", "c", "p");
  EXPECT_TRUE(discard_task_checkpoint("bare"));
  EXPECT_FALSE(discard_task_checkpoint("a b"));
}

TEST_F(TaskStoreTest, CheckpointWriteFailuresAreLogged) {
  write_file(base::data_dir() / "ai/tasks/blocked", "a file where the folder goes");
  save_task_checkpoint("blocked", "c", "p");
  EXPECT_EQ(log_count("写入任务检查点失败: "), 1u) << log_text();
}

}  // namespace
}  // namespace zelt::tasks
