#include "ai/tasks/task_scheduler.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"
#include "ai/tasks/task_budget_usage.hpp"
#include "ai/tasks/task_events.hpp"
#include "ai/tasks/task_store_testing.hpp"
#include "task-governor/governor.hpp"

namespace zelt::tasks {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kSchedulerT = 1800000000;

// A real store in the temporary data folder, a clock the test sets, and a run body that only
// reports which runs started (their completions are sent by the test).
class SchedulerPollTest : public testing::TaskStoreTest {
 protected:
  void SetUp() override {
    TaskStoreTest::SetUp();
    (void)drain_task_events();  // events an earlier test left in this process's queue
    install_task_run_starter([started = started_](DueTaskRun request, config::AiConfig, TaskRunContext context,
                                                  std::shared_ptr<TaskCompletionChannel>) {
      EXPECT_EQ(context.tool_categories, (std::vector<std::string>{"project", "shell", "extension"}));
      started->send(std::move(request));
    });
    config_.task.scheduled_max_parallel = 8;
    context_.tool_categories = {"project", "shell", "extension"};
  }
  void TearDown() override {
    install_task_run_starter({});
    install_pending_confirm_cleanup({});
    (void)drain_task_events();
  }

  std::optional<std::string> poll() {
    AiTaskStore store = load_task_store();
    return poll_task_scheduler(runner_, store, config_, context_);
  }
  // The requests of the runs the last polls started, by task id (each run reports once).
  std::map<std::string, DueTaskRun> started_runs() {
    std::map<std::string, DueTaskRun> runs;
    for (std::size_t i = 0; i < runner_.running.size() - reported_; ++i) {
      auto request = started_->receive_for(60s);  // a bound for a broken build, not a timing check
      if (!request) {
        ADD_FAILURE() << "a started run never reported";
        break;
      }
      runs.emplace(request->task.id, std::move(*request));
    }
    reported_ = runner_.running.size();
    return runs;
  }
  // The run of `id` ends with `result`, as its run thread would report it.
  void finish(const std::string& id, bool success, bool waiting_approval = false, std::uint32_t depth = 0) {
    TaskResult result;
    result.output = "output of " + id;
    result.success = success;
    result.waiting_approval = waiting_approval;
    runner_.completions->send(TaskRunCompletion{id, result, depth, std::nullopt});
    --reported_;
  }
  static AiTask webhook_task(std::string id, std::string secret) {
    AiTask task = interval_task(std::move(id));
    task.triggers.push_back(task_trigger::Webhook{"hook", std::move(secret), std::nullopt, std::nullopt});
    return task;
  }

  std::int64_t now_ = kSchedulerT;
  std::shared_ptr<base::Channel<DueTaskRun>> started_ = std::make_shared<base::Channel<DueTaskRun>>();
  SchedulerRunner runner_ = new_scheduler_runner([this] { return now_; });
  config::AiConfig config_;
  TaskRunContext context_;
  std::size_t reported_ = 0;
};

TEST_F(SchedulerPollTest, CatchUpCountsARunMissedOnlyPastThirtySeconds) {
  const struct {
    std::int64_t late;
    CatchUpPolicy policy;
    bool once;
    bool started;
    std::optional<std::int64_t> stored_next;  // none: the schedule's next time after now
    bool enabled;
  } cases[] = {
      {30, CatchUpPolicy::RunOnce, false, true, kSchedulerT, true},  // not missed: simply due
      {31, CatchUpPolicy::RunOnce, false, true, kSchedulerT + 31, true},
      {30, CatchUpPolicy::Skip, false, true, kSchedulerT, true},
      {31, CatchUpPolicy::Skip, false, false, std::nullopt, true},
      // A missed once task is disabled (loading gives a once task its time back as next run).
      {31, CatchUpPolicy::Skip, true, false, kSchedulerT, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.late << " s late, policy " << static_cast<int>(c.policy) << ", once " << c.once);
    SetUp();
    runner_ = new_scheduler_runner([this] { return now_; });
    reported_ = 0;
    AiTask task = interval_task("late");
    if (c.once) task.schedule = task_schedule::Once{kSchedulerT, std::nullopt};
    task.next_run_at = kSchedulerT;
    task.catch_up = c.policy;
    store_tasks({task});
    now_ = kSchedulerT + c.late;
    (void)poll();
    const auto runs = started_runs();
    ASSERT_EQ(runs.size(), c.started ? 1u : 0u);
    if (c.started) {
      EXPECT_EQ(runs.at("late").trigger, "schedule");
    }
    const AiTask stored = load_task_store().tasks.at(0);
    EXPECT_EQ(stored.enabled, c.enabled);
    if (c.stored_next) {
      EXPECT_EQ(stored.next_run_at, c.stored_next);
    } else {
      EXPECT_EQ(stored.next_run_at, kSchedulerT + c.late + 30 * 60);
    }
    // The catch-up runs once per runner: a second poll finds nothing more to start.
    (void)poll();
    EXPECT_EQ(started_runs().size(), 0u);
  }
}

TEST_F(SchedulerPollTest, DisabledOrPausedTasksAreNeitherDueNorMatched) {
  AiTask disabled = webhook_task("disabled", "s3cret");
  disabled.enabled = false;
  AiTask paused = webhook_task("paused", "s3cret");
  paused.paused = true;
  for (AiTask* task : {&disabled, &paused}) {
    SCOPED_TRACE(task->id);
    task->next_run_at = kSchedulerT - 5;
    EXPECT_FALSE(is_task_due(*task, kSchedulerT));
    EXPECT_FALSE(task_matches_event(*task, task_trigger::Webhook{"hook", "s3cret", std::nullopt, std::nullopt}));
  }
  store_tasks({disabled, paused});
  notify_task_event(task_trigger::Webhook{"hook", "s3cret", std::nullopt, std::nullopt});
  (void)poll();
  EXPECT_TRUE(runner_.running.empty());
}

TEST_F(SchedulerPollTest, DueRule) {
  AiTask base_task = interval_task("t", 10);
  const auto with = [&](auto change) {
    AiTask task = base_task;
    change(task);
    return task;
  };
  const struct {
    const char* name;
    AiTask task;
    bool due;
  } cases[] = {
      {"next run reached", with([](AiTask& t) { t.next_run_at = kSchedulerT; }), true},
      {"next run ahead", with([](AiTask& t) { t.next_run_at = kSchedulerT + 1; }), false},
      {"once without next run", with([](AiTask& t) {
         t.schedule = task_schedule::Once{0, std::nullopt};
         t.next_run_at.reset();
         t.run_on_create = true;
       }),
       false},
      {"interval past the last run", with([](AiTask& t) {
         t.next_run_at.reset();
         t.last_run_at = kSchedulerT - 600;
       }),
       true},
      {"interval not past the last run", with([](AiTask& t) {
         t.next_run_at.reset();
         t.last_run_at = kSchedulerT - 599;
       }),
       false},
      {"never ran, run on create", with([](AiTask& t) {
         t.next_run_at.reset();
         t.run_on_create = true;
       }),
       true},
      {"never ran", with([](AiTask& t) { t.next_run_at.reset(); }), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_task_due(c.task, kSchedulerT), c.due);
  }
}

TEST_F(SchedulerPollTest, ATaskStartsOncePerPollWhateverTriggersIt) {
  AiTask hooked = webhook_task("hooked", "s3cret");
  AiTask due = webhook_task("due", "s3cret");
  due.triggers = {task_trigger::Webhook{"other", "s3cret", std::nullopt, std::nullopt}};
  due.next_run_at = kSchedulerT;
  due.next_run_at = kSchedulerT - 7;
  store_tasks({hooked, due});
  const auto samples = [] { return governor::process_governor().metrics().at("queue_wait_samples").get<std::uint64_t>(); };
  const std::uint64_t samples_before = samples();
  const std::uint64_t max_before = governor::process_governor().metrics().at("queue_wait_ms_max").get<std::uint64_t>();
  notify_task_event(task_trigger::Webhook{"hook", "s3cret", std::nullopt, std::nullopt});
  notify_task_event(task_trigger::Webhook{"hook", "s3cret", std::nullopt, std::nullopt});
  notify_task_event(task_trigger::Webhook{"other", "s3cret", std::nullopt, std::nullopt});
  (void)poll();
  const auto runs = started_runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs.at("hooked").trigger, "event:webhook:hook");
  EXPECT_EQ(runs.at("due").trigger, "schedule");
  EXPECT_EQ(runs.at("due").depth, 0u);
  // Only the run due by its schedule counts toward the queue wait: 7 s late.
  EXPECT_EQ(samples(), samples_before + 1);
  EXPECT_GE(governor::process_governor().metrics().at("queue_wait_ms_max").get<std::uint64_t>(), std::max<std::uint64_t>(max_before, 7000));
}

TEST_F(SchedulerPollTest, AFinishedRunIsRecordedAndNotRestartedByAnEventOfTheSamePoll) {
  store_tasks({webhook_task("done", "s3cret")});
  notify_task_event(task_trigger::Webhook{"hook", "s3cret", std::nullopt, std::nullopt});
  (void)poll();
  ASSERT_EQ(started_runs().size(), 1u);

  now_ += 100;
  finish("done", true);
  notify_task_event(task_trigger::Webhook{"hook", "s3cret", std::nullopt, std::nullopt});
  (void)poll();
  EXPECT_TRUE(runner_.running.empty());
  const AiTask stored = load_task_store().tasks.at(0);
  EXPECT_EQ(stored.last_run_at, now_);
  ASSERT_EQ(stored.recent_results.size(), 1u);
  EXPECT_EQ(stored.recent_results[0].completed_at, now_);
  EXPECT_EQ(stored.recent_results[0].output, "output of done");

  // The next poll's event starts it again.
  notify_task_event(task_trigger::Webhook{"hook", "s3cret", std::nullopt, std::nullopt});
  (void)poll();
  EXPECT_EQ(started_runs().size(), 1u);
}

TEST_F(SchedulerPollTest, ParallelRunsFollowTheConfiguredLimitWithinOneToEight) {
  const struct {
    std::size_t configured;
    std::size_t running;
  } cases[] = {{0, 1}, {3, 3}, {20, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configured);
    SetUp();
    runner_ = new_scheduler_runner([this] { return now_; });
    reported_ = 0;
    std::vector<AiTask> tasks;
    for (int i = 0; i < 10; ++i) {
      tasks.push_back(interval_task("run-" + std::to_string(i)));
      tasks.back().next_run_at = kSchedulerT - 10;
    }
    store_tasks(tasks);
    config_.task.scheduled_max_parallel = c.configured;
    (void)poll();
    EXPECT_EQ(runner_.running.size(), c.running);
    EXPECT_EQ(started_runs().size(), c.running);
    // While they run nothing more starts.
    (void)poll();
    EXPECT_EQ(runner_.running.size(), c.running);
  }
}

TEST_F(SchedulerPollTest, AResultWaitingForApprovalNeitherCleansNorChains) {
  std::vector<std::string> cleaned;
  install_pending_confirm_cleanup([&](std::string_view id) {
    cleaned.emplace_back(id);
    return std::size_t{2};
  });
  AiTask first = webhook_task("first", "s3cret");
  first.on_success = {"next"};
  first.on_failure = {"next"};
  AiTask next = interval_task("next");
  AiTask watcher = interval_task("watcher");
  watcher.triggers = {task_trigger::TaskCompleted{"first", std::nullopt, std::nullopt}};
  store_tasks({first, next, watcher});
  notify_task_event(task_trigger::Webhook{"hook", "s3cret", std::nullopt, std::nullopt});
  (void)poll();
  ASSERT_EQ(started_runs().size(), 1u);

  finish("first", false, true);
  (void)poll();
  EXPECT_TRUE(runner_.running.empty());
  EXPECT_TRUE(cleaned.empty());
  EXPECT_EQ(load_task_store().tasks.at(0).recent_results.size(), 1u);

  // A result that does not wait: the confirmations go, the follow-up and the subscriber start.
  notify_task_event(task_trigger::Webhook{"hook", "s3cret", std::nullopt, std::nullopt});
  (void)poll();
  ASSERT_EQ(started_runs().size(), 1u);
  finish("first", false);
  (void)poll();
  EXPECT_EQ(cleaned, (std::vector<std::string>{"first"}));
  EXPECT_EQ(log_count("任务 first 结束时清理 2 条过期待授权"), 1u);
  const auto runs = started_runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs.at("next").trigger, "chain");
  EXPECT_EQ(runs.at("next").depth, 1u);
  ASSERT_EQ(runs.at("next").upstream.size(), 1u);
  EXPECT_EQ(runs.at("next").upstream[0], (UpstreamTaskOutput{"first", "task first", "output of first", false}));
  EXPECT_TRUE(runs.at("watcher").trigger.starts_with("event:TaskCompleted"));
  EXPECT_TRUE(runs.at("watcher").upstream.empty());
}

TEST_F(SchedulerPollTest, SpentBudgetsAndYieldingLowPriorityTasksDoNotStart) {
  AiTask spent = interval_task("spent");
  spent.next_run_at = kSchedulerT;
  spent.budget.max_tokens = 100;
  BudgetState state = load_budget_state("spent");
  state.total_tokens = 500;
  save_budget_state("spent", state);
  AiTask low = interval_task("low");
  low.next_run_at = kSchedulerT;
  low.priority = TaskPriority::Low;
  AiTask normal = interval_task("normal");
  normal.next_run_at = kSchedulerT;
  store_tasks({spent, low, normal});
  {
    auto turn = governor::begin_interactive_turn();
    (void)poll();
    EXPECT_EQ(runner_.running, (std::set<std::string, std::less<>>{"normal"}));
    (void)governor::finish_interactive_turn(std::move(turn));
  }
  (void)poll();
  EXPECT_EQ(runner_.running, (std::set<std::string, std::less<>>{"low", "normal"}));
  (void)started_runs();
}

TEST_F(SchedulerPollTest, OnlyTheHolderOfTheSchedulerLockPolls) {
  AiTask due = interval_task("due");
  due.next_run_at = kSchedulerT;
  store_tasks({due});
  {
    auto other = try_lock_scheduler();  // another process schedules
    ASSERT_TRUE(other && *other);
    (void)poll();
    (void)poll();
    EXPECT_TRUE(runner_.running.empty());
    EXPECT_EQ(log_count("另一进程已持有任务调度锁，本进程跳过 poll"), 1u);
  }
  (void)poll();
  EXPECT_TRUE(runner_.scheduler_lock);
  EXPECT_EQ(started_runs().size(), 1u);
  // The runner keeps the lock: a second runner of this process is the other process now.
  SchedulerRunner second = new_scheduler_runner([this] { return now_; });
  AiTaskStore store = load_task_store();
  (void)poll_task_scheduler(second, store, config_, context_);
  EXPECT_FALSE(second.scheduler_lock);
}

TEST_F(SchedulerPollTest, WithoutARunBodyAStartIsRefusedOnceAndLeavesTheRunningSet) {
  install_task_run_starter({});
  // The refusal is logged once per task and process: each run of this test takes a fresh id.
  static int repeat = 0;
  const std::string id = "no-runner-" + std::to_string(++repeat);
  AiTask due = interval_task(id);
  due.next_run_at = kSchedulerT;
  store_tasks({due});
  (void)poll();
  EXPECT_TRUE(runner_.running.empty());
  (void)poll();
  EXPECT_TRUE(runner_.running.empty());
  EXPECT_EQ(log_count("任务 `" + id + "` 无法启动执行线程: 任务执行在此构建中不可用"), 1u);
  EXPECT_EQ(load_task_store().tasks.at(0).next_run_at, kSchedulerT);  // still due
}

}  // namespace
}  // namespace zelt::tasks

namespace zelt::tasks {
namespace {

TEST_F(SchedulerPollTest, SavesTouchOnlyWhatThePollChangedInTheFilesTasks) {
  AiTask late = interval_task("late");
  late.next_run_at = kSchedulerT - 3600;
  late.catch_up = CatchUpPolicy::Skip;
  store_tasks({late, interval_task("other")});
  AiTaskStore store = load_task_store();
  // Another writer edits the file between this cycle's load and its saves.
  AiTaskStore edited = load_task_store();
  edited.tasks[0].name = "renamed";
  edited.tasks[1].prompt = "new prompt";
  edited.tasks.push_back(interval_task("added"));
  save_tasks(edited);

  (void)poll_task_scheduler(runner_, store, config_, context_);
  const AiTaskStore saved = load_task_store();
  ASSERT_EQ(saved.tasks.size(), 3u);
  EXPECT_EQ(saved.tasks[0].name, "renamed");
  EXPECT_EQ(saved.tasks[0].next_run_at, kSchedulerT + 30 * 60);
  EXPECT_EQ(saved.tasks[1].prompt, "new prompt");
  EXPECT_EQ(store, saved);
}

}  // namespace
}  // namespace zelt::tasks
