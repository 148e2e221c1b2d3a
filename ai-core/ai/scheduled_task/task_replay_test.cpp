#include "ai/scheduled_task/task_replay.hpp"

#include <future>
#include <memory>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "ai/scheduled_task/text_testing.hpp"
#include "ai/tasks/replay_record.hpp"
#include "ai/tasks/run_record.hpp"
#include "ai/tasks/run_registry.hpp"
#include "ai/tasks/task_store_testing.hpp"

namespace zelt::scheduled_task {
namespace {

// A recorded run in the history, with or without the task snapshot, and an attempt body that
// notes the task it was handed and answers a fixed outcome.
class TaskReplay : public tasks::testing::TaskStoreTest {
 protected:
  tasks::RunRecord record_run(std::string run_id, bool with_snapshot) {
    tasks::RunRecord run;
    run.run_id = std::move(run_id);
    run.task_id = "replay-src-task";
    run.task_name = "源任务";
    run.status = tasks::RunStatus::Completed;
    run.started_at = 100;
    run.updated_at = 110;
    run.ended_at = 110;
    if (with_snapshot) {
      tasks::AiTask snapshot = interval_task("replay-src-task");
      snapshot.name = "源任务";
      snapshot.prompt = "整理今天的日志";
      snapshot.run_policy.auto_approve = tasks::TaskAutoApproveMode::All;
      snapshot.budget.max_tokens = 10;
      snapshot.max_retries = 1;  // a failed attempt is not retried after a back-off
      snapshot.recent_results.push_back(tasks::TaskResult{});
      run.task_snapshot = snapshot;
    }
    const auto line = tasks::run_record_to_json(run);
    EXPECT_TRUE(line);
    std::ofstream(tasks::run_history_path(), std::ios::app) << *line << "\n";
    return run;
  }
  RunWaits answering(TaskRunOutcome outcome) {
    RunWaits waits;
    waits.attempt = [seen = seen_, outcome](const TaskRunInputs& inputs, const base::CancelFlag&) {
      *seen = inputs.task;
      return outcome;
    };
    return waits;
  }
  void SetUp() override {
    TaskStoreTest::SetUp();
    std::filesystem::create_directories(tasks::run_history_path().parent_path());
  }

  std::shared_ptr<tasks::AiTask> seen_ = std::make_shared<tasks::AiTask>();
};

TEST_F(TaskReplay, RefusalsComeInTheirOrder) {
  record_run("run-bare", false);
  record_run("run-full", true);
  const tasks::RunHandle running = tasks::register_running_run("replay-src-task", tasks::TaskPriority::Normal, false);
  struct Case {
    const char* run_id;
    const char* refusal;
  };
  for (const Case& c : {Case{"run-unknown", "运行记录不存在或已被保留策略清理"},
                        Case{"run-bare", "该历史运行没有任务快照（P2e 之前的运行无法回放）"},
                        Case{"run-full", "原任务当前正在运行，暂不能回放"}}) {
    SCOPED_TRACE(c.run_id);
    const auto started = start_task_replay(c.run_id, false);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, c.refusal);
  }
  EXPECT_TRUE(tasks::read_task_replays(10).empty()) << "nothing is written for a refusal";
}

TEST_F(TaskReplay, ASecondReplayWaitsUntilTheFirstHasWrittenItsRecord) {
  record_run("run-twice", true);
  auto release = std::make_shared<std::promise<void>>();
  RunWaits held;
  held.attempt = [gate = release->get_future().share()](const TaskRunInputs&, const base::CancelFlag&) {
    gate.wait();
    TaskRunOutcome outcome;
    outcome.success = true;
    outcome.output = "完成";
    return outcome;
  };
  const auto first = start_task_replay("run-twice", false, held);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_TRUE(std::regex_match(*first, std::regex("replay-[0-9a-f]{32}"))) << *first;
  const auto second = start_task_replay("run-twice", false);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "该运行已有回放在执行中");
  release->set_value();
  // The record comes first, the mark goes right after it.
  while (tasks::read_task_replays(1).empty()) std::this_thread::yield();
  Result<std::string> third = std::unexpected(Error());
  while (!(third = start_task_replay("run-twice", false, answering({})))) {
    ASSERT_EQ(third.error().message, "该运行已有回放在执行中");
    std::this_thread::yield();
  }
  while (tasks::read_task_replays(10).size() < 2) std::this_thread::yield();
  const auto records = tasks::read_task_replays(10);
  EXPECT_EQ(records[1].replay_id, *first);
  EXPECT_EQ(records[1].output, "完成");
  EXPECT_TRUE(records[1].success);
}

TEST_F(TaskReplay, AReadOnlyReplayHasTheNoticeAndTheDefaultPolicyAndWritesAllowedKeepTheSnapshot) {
  const tasks::RunRecord run = record_run("run-policy", true);
  for (const bool allow_write : {false, true}) {
    SCOPED_TRACE(allow_write);
    const tasks::AiTask task = replayed_task(*run.task_snapshot, "replay-0123", allow_write);
    EXPECT_EQ(task.id, "replay-0123");
    EXPECT_EQ(task.name, "回放: 源任务");
    EXPECT_TRUE(task.recent_results.empty());
    EXPECT_EQ(task.budget, tasks::TaskBudget{});
    if (allow_write) {
      EXPECT_EQ(task.prompt, "整理今天的日志");
      EXPECT_EQ(task.run_policy, run.task_snapshot->run_policy);
    } else {
      EXPECT_EQ(task.prompt, fmt::format("{}\n整理今天的日志", kReplayReadOnlyNotice));
      EXPECT_EQ(task.run_policy, tasks::default_task_run_policy());
    }
  }
}

TEST_F(TaskReplay, TheReplayRunsUnderItsOwnIdAndStoresFourThousandCharacters) {
  const tasks::RunRecord run = record_run("run-own", true);
  TaskRunOutcome outcome;
  outcome.success = false;
  outcome.output = testing::repeated("字", 5000);
  outcome.error = "失败了";
  const std::string replay_id = new_replay_id();
  ReplayJob job{replayed_task(*run.task_snapshot, replay_id, false), "replay:run-own", {}, replay_id, "run-own",
                run.task_id, run.task_name, false, 123, answering(outcome)};
  run_task_replay(std::move(job));

  EXPECT_EQ(seen_->id, replay_id);
  EXPECT_TRUE(seen_->prompt.starts_with(kReplayReadOnlyNotice));
  const auto records = tasks::read_task_replays(5);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].output, testing::repeated("字", 4000));
  EXPECT_EQ(records[0].error, "失败了");
  EXPECT_EQ(records[0].source_run_id, "run-own");
  EXPECT_EQ(records[0].task_id, "replay-src-task");
  EXPECT_EQ(records[0].started_at, 123);
  EXPECT_TRUE(records[0].completed_at);

  const auto path = tasks::task_run_file_path(replay_id);
  ASSERT_TRUE(path);
  EXPECT_EQ(path->parent_path().filename(), replay_id);
  const auto own = tasks::read_task_run_file(*path);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->trigger, "replay:run-own");
  EXPECT_EQ(tasks::read_run_history_lines(10, replay_id, std::nullopt).size(), 1u);
  EXPECT_TRUE(start_task_replay("run-own", false, answering({}))) << "the mark was cleared";
  while (tasks::read_task_replays(5).size() < 2) std::this_thread::yield();
}

}  // namespace
}  // namespace zelt::scheduled_task
