#include "ai/scheduled_task/task_run.hpp"

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fmt/format.h>

#include "ai/tasks/run_record.hpp"
#include "ai/tasks/task_budget_usage.hpp"
#include "ai/tasks/task_checkpoint.hpp"
#include "ai/tasks/task_store_testing.hpp"
#include "task-governor/governor.hpp"

namespace zelt::scheduled_task {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;

TaskRunOutcome delivered_outcome(std::string text) {
  TaskRunOutcome outcome;
  outcome.output = std::move(text);
  outcome.success = true;
  return outcome;
}

// The attempt loop with injected attempts and waits: every back-off is recorded instead of slept,
// and an attempt "times out" when the test says so (its outcome wait gives up at once).
class TaskRunLoop : public tasks::testing::TaskStoreTest {
 protected:
  void SetUp() override {
    TaskStoreTest::SetUp();
    inputs.task = interval_task("loop-" + std::to_string(++counter_));
    inputs.trigger = "schedule";
    inputs.config.prompt_language = config::PromptLanguage::Zh;
    waits.sleep = [this](std::chrono::seconds d) { back_offs.push_back(d); };
  }
  // Attempts answer in turn from `script`; one past its end fails.
  void script(std::vector<std::function<TaskRunOutcome(const base::CancelFlag&)>> steps) {
    auto shared = std::make_shared<decltype(steps)>(std::move(steps));
    auto calls = attempts;
    waits.attempt = [shared, calls](const TaskRunInputs&, const base::CancelFlag& stop) {
      const std::size_t i = calls->fetch_add(1);
      if (i < shared->size()) return (*shared)[i](stop);
      return failed_outcome("no more steps");
    };
  }
  // The next outcome waits give up at once for the attempts numbered in `timed_out` (from 1).
  void time_out(std::set<std::size_t> timed_out) {
    auto waited = std::make_shared<std::size_t>(0);
    waits.wait_outcome = [timed_out, waited](OutcomeChannel& outcomes,
                                             std::chrono::seconds) -> std::optional<TaskRunOutcome> {
      if (timed_out.contains(++*waited)) return std::nullopt;
      auto received = outcomes.receive();
      if (!received) return std::nullopt;
      return std::move(*received);
    };
  }
  // An attempt that runs until its stop flag is raised, then fails.
  static TaskRunOutcome until_stopped(const base::CancelFlag& stop) {
    while (!base::is_cancelled(stop)) std::this_thread::sleep_for(1ms);
    return failed_outcome("stopped");
  }
  TaskRunOutcome run(const base::CancelFlag& cancel = {}) { return run_task_with_retries(inputs, cancel, waits); }
  std::optional<tasks::RunRecord> run_file() const {
    auto path = tasks::task_run_file_path(inputs.task.id);
    return path ? tasks::read_task_run_file(*path) : std::nullopt;
  }

  TaskRunInputs inputs;
  RunWaits waits;
  std::vector<std::chrono::seconds> back_offs;
  std::shared_ptr<std::atomic<std::size_t>> attempts = std::make_shared<std::atomic<std::size_t>>(0);
  static inline int counter_ = 0;
};

TEST(TaskRunLimits, AttemptsTimeLimitsAndBackOffs) {
  const struct {
    std::uint32_t retries, timeout, runtime, attempts;
    std::chrono::seconds limit;
  } cases[] = {{0, 0, 0, 1, 30s}, {3, 600, 45, 3, 45s}, {1, 10, 0, 1, 30s}, {2, 600, 0, 2, 600s}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.retries << " " << c.timeout << " " << c.runtime);
    tasks::AiTask task;
    task.max_retries = c.retries;
    task.timeout_secs = c.timeout;
    task.max_runtime_secs = c.runtime;
    EXPECT_EQ(attempt_count(task), c.attempts);
    EXPECT_EQ(attempt_time_limit(task), c.limit);
  }
  const std::vector<std::chrono::seconds> back_offs = {retry_back_off(1), retry_back_off(2), retry_back_off(3),
                                                       retry_back_off(4), retry_back_off(5), retry_back_off(9)};
  EXPECT_EQ(back_offs, (std::vector<std::chrono::seconds>{2s, 4s, 8s, 16s, 16s, 16s}));
}

TEST_F(TaskRunLoop, MaxRetriesCountsAttempts) {
  for (const std::uint32_t retries : {0u, 3u}) {
    SCOPED_TRACE(retries);
    inputs.task.max_retries = retries;
    attempts->store(0);
    back_offs.clear();
    script({});
    const TaskRunOutcome outcome = run();
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.output, "no more steps");
    EXPECT_EQ(attempts->load(), std::max(retries, 1u));
    EXPECT_EQ(outcome.attempt, std::max(retries, 1u));
    const std::vector<std::chrono::seconds> expected = retries == 3 ? std::vector<std::chrono::seconds>{2s, 4s}
                                                                    : std::vector<std::chrono::seconds>{};
    EXPECT_EQ(back_offs, expected);
  }
  const auto record = run_file();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->status, tasks::RunStatus::Failed);
}

TEST_F(TaskRunLoop, ARetryResumesWithTheFirstErrorAndSuccessClearsTheCheckpoint) {
  const std::string id = inputs.task.id;
  auto seen_reason = std::make_shared<std::optional<std::string>>();
  script({[id](const base::CancelFlag&) {
            tasks::save_task_checkpoint(id, "conv-1", "prompt");
            return failed_outcome("模型出错");
          },
          [id, seen_reason](const base::CancelFlag&) {
            const auto checkpoint = tasks::load_task_checkpoint(id);
            if (checkpoint) *seen_reason = checkpoint->reason;
            return delivered_outcome("## 报告");
          }});
  const TaskRunOutcome outcome = run();
  EXPECT_TRUE(outcome.success);
  EXPECT_EQ(outcome.attempt, 2u);
  EXPECT_EQ(*seen_reason, "模型出错");
  EXPECT_FALSE(tasks::load_task_checkpoint(id));
  EXPECT_EQ(back_offs, std::vector<std::chrono::seconds>{2s});
  const auto record = run_file();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->status, tasks::RunStatus::Completed);
}

TEST_F(TaskRunLoop, ATimedOutAttemptThatEndsInTheGraceIsRetried) {
  inputs.task.max_retries = 2;
  script({until_stopped, [](const base::CancelFlag&) { return delivered_outcome("完成"); }});
  time_out({1});
  const TaskRunOutcome outcome = run();
  EXPECT_TRUE(outcome.success) << outcome.output;
  EXPECT_EQ(outcome.attempt, 2u);
  EXPECT_EQ(back_offs, std::vector<std::chrono::seconds>{2s});
}

TEST_F(TaskRunLoop, ATimedOutLastAttemptEndsWithTheTimeOut) {
  inputs.task.max_retries = 1;
  inputs.task.timeout_secs = 45;
  script({until_stopped});
  time_out({1});
  const TaskRunOutcome outcome = run();
  EXPECT_EQ(outcome.output, "执行超时（45 秒）");
  EXPECT_EQ(outcome.error, "执行超时（45 秒）");
  EXPECT_TRUE(back_offs.empty());
}

TEST_F(TaskRunLoop, AnAttemptStillRunningAfterTheGraceIsNotRetried) {
  inputs.task.max_retries = 3;
  auto release = std::make_shared<std::atomic<bool>>(false);
  script({[release](const base::CancelFlag&) {
    while (!release->load()) std::this_thread::sleep_for(1ms);
    return delivered_outcome("太晚了");
  }});
  time_out({1});
  waits.wait_end = [](const std::function<bool()>&) { return false; };
  const TaskRunOutcome outcome = run();
  release->store(true);
  EXPECT_FALSE(outcome.success);
  EXPECT_THAT(outcome.output, StartsWith("执行超时（900 秒）；旧执行在 10s 宽限期后**仍在运行**，结果未知。"));
  EXPECT_EQ(outcome.error, "执行超时（900 秒）");
  EXPECT_EQ(attempts->load(), 1u);
  EXPECT_TRUE(back_offs.empty());
}

TEST_F(TaskRunLoop, CancellationStopsBeforeAndAfterAnAttempt) {
  const base::CancelFlag cancel = base::make_cancel_flag();
  cancel->store(true);
  script({});
  TaskRunOutcome outcome = run(cancel);
  EXPECT_EQ(outcome.output, "任务已取消");
  EXPECT_EQ(outcome.attempt, 1u);
  EXPECT_EQ(attempts->load(), 0u);

  cancel->store(false);
  inputs.config.prompt_language = config::PromptLanguage::En;
  script({[cancel](const base::CancelFlag&) {
    cancel->store(true);
    return failed_outcome("interrupted");
  }});
  outcome = run(cancel);
  EXPECT_EQ(outcome.output, "Task cancelled");
  EXPECT_EQ(outcome.error, "Task cancelled");
  EXPECT_TRUE(back_offs.empty());
}

TEST_F(TaskRunLoop, ASpentBudgetBlocksTheRunBeforeAnyAttempt) {
  inputs.task.budget.max_cost_usd = 1.0;
  tasks::BudgetState spent = tasks::load_budget_state(inputs.task.id);
  spent.cost_usd = 2.0;
  tasks::save_budget_state(inputs.task.id, spent);
  script({});
  const TaskRunOutcome outcome = run();
  EXPECT_EQ(outcome.error, "budget exhausted");
  EXPECT_FALSE(outcome.output.empty());
  EXPECT_EQ(outcome.attempt, 0u);
  EXPECT_EQ(attempts->load(), 0u);
  const auto record = run_file();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->status, tasks::RunStatus::Failed);
}

TEST_F(TaskRunLoop, AnAttemptThatThrowsIsThePanicOutcome) {
  script({[](const base::CancelFlag&) -> TaskRunOutcome { throw std::runtime_error("boom"); },
          [](const base::CancelFlag&) -> TaskRunOutcome { throw 42; }});
  inputs.task.max_retries = 2;
  const TaskRunOutcome outcome = run();
  EXPECT_EQ(outcome.output, "任务执行线程 panic: 未知 panic（payload 不是字符串）");
  EXPECT_EQ(outcome.error, "执行线程 panic: 未知 panic（payload 不是字符串）");
  EXPECT_EQ(log_count(fmt::format("任务 `{}` 执行线程 panic: boom", inputs.task.id)), 1u) << log_text();
}

TEST_F(TaskRunLoop, ALateWorkerSendsIntoAClosedChannelAndDropsItsMark) {
  auto outcomes = std::make_shared<OutcomeChannel>();
  outcomes->close();
  auto marked = std::make_shared<std::atomic<bool>>(false);
  bool after = true;
  std::thread([&] {
    run_task_worker(TaskWorker{inputs, base::make_cancel_flag(), outcomes,
                               [marked](const TaskRunInputs&, const base::CancelFlag&) {
                                 marked->store(governor::in_background_task());
                                 return delivered_outcome("late");
                               }});
    after = governor::in_background_task();
  }).join();
  EXPECT_TRUE(marked->load());
  EXPECT_FALSE(after);
  EXPECT_EQ(outcomes->size(), 0u);
}

TEST_F(TaskRunLoop, TheEntryGuardLogsWhatEscapesAThreadBody) {
  run_thread_guarded("task-guard", [] { throw std::runtime_error("escaped"); });
  EXPECT_EQ(log_count("[panic] 后台线程 `task-guard` panic（已捕获，调用方不应永久等待）: escaped"), 1u) << log_text();
}

TEST_F(TaskRunLoop, TheRunThreadSendsOneCompletionAndWakesTheScheduler) {
  tasks::DueTaskRun request{inputs.task, 2, "chain", {}};
  request.task.agent_id = "nobody-such";
  request.task.max_retries = 1;
  request.task.notify = {tasks::NotifyChannel::StatusBar};
  config::AiConfig config = inputs.config;
  config.prompt_language = config::PromptLanguage::Zh;
  auto completions = std::make_shared<tasks::TaskCompletionChannel>();
  run_task_thread(request, config, {}, completions);
  ASSERT_EQ(completions->size(), 1u);
  const auto completion = completions->receive();
  ASSERT_TRUE(completion);
  EXPECT_EQ(completion->task_id, inputs.task.id);
  EXPECT_EQ(completion->depth, 2u);
  EXPECT_FALSE(completion->result.success);
  EXPECT_EQ(completion->result.output, "未知 Agent: nobody-such");
  EXPECT_EQ(completion->result.attempt, 1u);
  EXPECT_GT(completion->result.completed_at, 0);
  // The status-bar announcement of the finished run travels with the completion.
  ASSERT_TRUE(completion->note);
  EXPECT_EQ(*completion->note, fmt::format("定时任务「{}」失败: {}", request.task.name,
                                           completion->result.error.value_or("未知错误")));
  EXPECT_TRUE(std::filesystem::exists(base::data_dir() / "ai" / "tasks" / "scheduler.wake"));

  // A closed channel drops the completion; the run still ends and still wakes the scheduler.
  completions->close();
  std::filesystem::remove(base::data_dir() / "ai" / "tasks" / "scheduler.wake");
  run_task_thread(request, inputs.config, {}, completions);
  EXPECT_TRUE(std::filesystem::exists(base::data_dir() / "ai" / "tasks" / "scheduler.wake"));
}

}  // namespace
}  // namespace zelt::scheduled_task
