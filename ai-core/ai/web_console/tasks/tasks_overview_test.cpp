#include "ai/web_console/tasks/tasks_overview.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config_store/config_store.hpp"
#include "ai/tasks/run_record.hpp"
#include "ai/tasks/task_checkpoint.hpp"
#include "ai/tasks/task_confirm_queue.hpp"
#include "ai/tasks/task_store_testing.hpp"
#include "base/time.hpp"
#include "task-governor/governor.hpp"

namespace zelt::web_console {
namespace {

using nlohmann::json;

class TasksOverviewTest : public tasks::testing::TaskStoreTest {
 protected:
  void SetUp() override {
    TaskStoreTest::SetUp();
    set_parallel(2, 1);
  }
  static void set_parallel(std::size_t max_parallel, std::size_t reserved) {
    config::AiConfig config = config_store::current_ai_config();
    config.task.scheduled_max_parallel = max_parallel;
    config.task.scheduled_interactive_reserved_slots = reserved;
    ASSERT_TRUE(config_store::save_ai_config(config));
  }
  static json overview() { return json::parse(tasks_overview_json()); }
  static std::int64_t overview_now() { return static_cast<std::int64_t>(base::unix_now_secs()); }
};

std::vector<std::string> overview_keys(const json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST_F(TasksOverviewTest, AnEmptyStoreGivesEveryMemberEmpty) {
  const std::string text = tasks_overview_json();
  EXPECT_LT(text.find("\"audit\""), text.find("\"budget_states\"")) << "keys in byte order";
  const json doc = json::parse(text);
  EXPECT_EQ(overview_keys(doc),
            (std::vector<std::string>{"audit", "budget_states", "health_checks", "notification_summary",
                                      "notifications", "replays", "run_history", "runs", "runtime", "tasks",
                                      "watches"}));
  EXPECT_EQ(doc["tasks"], json::array());
  EXPECT_EQ(doc["budget_states"], json::object());
  EXPECT_EQ(doc["runtime"]["due_tasks"], 0);
  EXPECT_EQ(doc["runtime"]["checkpoint_tasks"], json::array());
  EXPECT_EQ(doc["runtime"]["running_tasks"], json::array());
  EXPECT_EQ(doc["notification_summary"], json::parse(R"({"awaiting_ack":0,"failed":0,"queued":0,"total":0})"));
  for (const char* key : {"interactive_turns", "metrics", "cross_process", "background_parallel_limit",
                          "provider_max_concurrent", "scheduled_interactive_reserved_slots", "scheduler_aging_secs",
                          "local_provider_max_concurrent", "pending_task_confirms"}) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(doc["runtime"].contains(key));
  }

  const json api = tasks_api_overview();
  EXPECT_EQ(overview_keys(api),
            (std::vector<std::string>{"audit", "budget_states", "checkpoint_tasks", "health_checks",
                                      "local_provider_max_concurrent", "notification_summary", "notifications",
                                      "pending_task_confirms", "replays", "run_history", "running_tasks", "runs",
                                      "runtime", "scheduler_aging_secs", "tasks", "watches"}));
  EXPECT_EQ(overview_keys(api["runtime"]), (std::vector<std::string>{"cross_process", "interactive_turns", "metrics"}));
  EXPECT_EQ(api["scheduler_aging_secs"], 300);
}

TEST_F(TasksOverviewTest, TheBackgroundLimitFollowsTheSettingsAndTheTurns) {
  const struct {
    std::size_t configured, reserved;
    bool turn_running;
    std::uint64_t limit;
  } cases[] = {{0, 1, false, 1}, {12, 1, false, 8}, {5, 3, false, 5}, {8, 3, true, 5}, {3, 3, true, 1}, {8, 2, true, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.configured) + " reserved " + std::to_string(c.reserved));
    set_parallel(c.configured, c.reserved);
    std::optional<governor::InteractiveTurnGuard> turn;
    if (c.turn_running) turn.emplace(governor::begin_interactive_turn());
    const json runtime = overview()["runtime"];
    EXPECT_EQ(runtime["background_parallel_limit"], c.limit);
    EXPECT_EQ(runtime["scheduled_interactive_reserved_slots"], c.reserved);
    if (turn) (void)governor::finish_interactive_turn(std::move(*turn));
  }
}

TEST_F(TasksOverviewTest, DueTasksCountOnlyEnabledUnpausedOnesWhoseTimeHasCome) {
  const std::int64_t now = overview_now();
  tasks::AiTask due = interval_task("due");
  due.next_run_at = now - 120;
  tasks::AiTask paused = due;
  paused.id = "paused";
  paused.paused = true;
  tasks::AiTask disabled = due;
  disabled.id = "disabled";
  disabled.enabled = false;
  tasks::AiTask later = interval_task("later");  // due in the far future
  tasks::AiTask fresh = interval_task("fresh");
  fresh.next_run_at.reset();
  fresh.run_on_create = true;  // never ran, no next run: due at once
  tasks::AiTask once = interval_task("once");
  once.schedule = tasks::task_schedule::Once{now + 600, std::nullopt};
  once.next_run_at.reset();
  once.run_on_create = true;  // a once task waits for its time, run_on_create or not
  store_tasks({due, paused, disabled, later, fresh, once});
  EXPECT_EQ(overview()["runtime"]["due_tasks"], 2);
}

TEST_F(TasksOverviewTest, TasksShowMaskedSecretsAndTheirCheckpointsAndBudgets) {
  tasks::AiTask hooked = interval_task("hooked");
  hooked.triggers = {tasks::task_trigger::Webhook{"deploy", "s3cret", std::nullopt, std::nullopt},
                     tasks::task_trigger::Webhook{"open", "", std::nullopt, std::nullopt}};
  hooked.budget.max_tokens = 1000;
  tasks::AiTask plain = interval_task("plain");
  store_tasks({plain, hooked});
  tasks::save_task_checkpoint("hooked", "conv", "prompt");
  const json doc = overview();
  ASSERT_EQ(doc["tasks"].size(), 2u);
  EXPECT_EQ(doc["tasks"][0]["id"], "plain") << "store order";
  EXPECT_EQ(doc["tasks"][1]["triggers"][0]["secret"], "***");
  EXPECT_EQ(doc["tasks"][1]["triggers"][1]["secret"], "");
  EXPECT_EQ(doc.dump().find("s3cret"), std::string::npos);
  EXPECT_EQ(doc["runtime"]["checkpoint_tasks"], json::array({"hooked"}));
  EXPECT_EQ(overview_keys(doc["budget_states"]), std::vector<std::string>{"hooked"});
  EXPECT_EQ(doc["budget_states"]["hooked"]["total_tokens"], 0);
}

TEST_F(TasksOverviewTest, EveryRunIsListedAsItsThirteenMemberView) {
  for (int i = 0; i < 1000; ++i) {
    tasks::RunRecord r;
    r.run_id = "run-" + std::to_string(i);
    r.task_id = "t" + std::to_string(i);
    r.task_name = "task";
    r.started_at = r.updated_at = 1000 + i;
    r.pid = 1;
    r.task_snapshot = interval_task(r.task_id);
    ASSERT_TRUE(tasks::write_started_task_run(r));
  }
  const json runs = overview()["runs"];
  ASSERT_EQ(runs.size(), 1000u);
  EXPECT_EQ(runs[0]["run_id"], "run-999") << "most recently updated first";
  EXPECT_EQ(overview_keys(runs[0]),
            (std::vector<std::string>{"attempt", "ended_at", "error", "has_checkpoint", "host", "pid", "run_id",
                                      "started_at", "status", "task_id", "task_name", "trigger", "updated_at"}));
  EXPECT_TRUE(runs[0]["ended_at"].is_null());
  EXPECT_TRUE(runs[0]["attempt"].is_null());
}

TEST_F(TasksOverviewTest, AWaitingConfirmationIsShownWithoutItsEncryptedArguments) {
  const std::int64_t now = overview_now();
  const std::string line = json{{"id", "c1"},          {"task_id", "t1"},         {"task_name", "n"},
                                {"tool_name", "write_file"}, {"args", {{"path", "a"}}}, {"args_enc", "enc:xyz"},
                                {"summary", "s"},      {"created_at", now},       {"expires_at", 0}}
                               .dump();
  write_file(tasks::pending_confirms_path(), line + "\n");
  const json shown = overview()["runtime"]["pending_task_confirms"];
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].size(), 14u);
  EXPECT_FALSE(shown[0].contains("args_enc"));
  EXPECT_EQ(shown[0]["args"], json({{"path", "a"}}));
}

}  // namespace
}  // namespace zelt::web_console
