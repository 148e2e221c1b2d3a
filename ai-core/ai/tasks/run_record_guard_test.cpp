// The record a run keeps while it lives: begun, refreshed by its heartbeat thread, ended once, and
// ended "interrupted" when its guard is dropped unfinished.
#include "ai/tasks/run_record_guard.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <variant>

#include "ai/tasks/task_checkpoint.hpp"
#include "ai/tasks/task_store_testing.hpp"
#include "base/testing/file_text.hpp"
#include "base/channel.hpp"
#include "base/paths.hpp"

namespace zelt::tasks {
namespace {

constexpr const char* kGuardSecret = "sk-guard0123456789abcdefghijklmnop";

class RunGuard : public testing::TaskStoreTest {
 protected:
  testing::MaskedSecret masked_{kGuardSecret};

  static std::optional<RunRecord> stored_run(std::string_view task_id) {
    return read_task_run_file(*task_run_file_path(task_id));
  }
  // Beats are counted through the wait hook; the hour-long period never runs out in a test.
  static RunHeartbeatTiming counted_beats(base::Channel<int>& beats, std::chrono::milliseconds period) {
    return {period, [&beats] { beats.send(1); }};
  }
  // Waits until the heartbeat has completed at least one beat that began after this call.
  static void await_a_later_beat(base::Channel<int>& beats) {
    while (beats.try_receive()) {
    }
    ASSERT_TRUE(beats.receive());
    ASSERT_TRUE(beats.receive());
  }
};

TEST_F(RunGuard, BeginWritesTheRecordAndFinishingEndsItOnce) {
  AiTask task = interval_task("g1");
  task.triggers = {task_trigger::Webhook{"deploy", "hook-pw-in-clear", {}, {}}};
  UpstreamInject upstream{{{"up", "upstream", "its output", true}}};
  RunRecordGuard guard = begin_run_record(task, std::string(R"({"token":")") + kGuardSecret + "\"}", upstream,
                                          {std::chrono::hours(1), {}});
  const auto begun = stored_run("g1");
  ASSERT_TRUE(begun);
  EXPECT_EQ(*begun, guard.record());
  EXPECT_EQ(begun->run_id.size(), 36u);
  EXPECT_EQ(begun->status, RunStatus::Running);
  EXPECT_EQ(begun->trigger, R"({"token":"sk-****"})");
  EXPECT_EQ(begun->started_at, begun->updated_at);
  EXPECT_EQ(begun->pid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(begun->task_name, task.name);
  // The run's copy of the task holds no secret of the store's.
  EXPECT_EQ(begun->task_snapshot, masked_task(task));
  EXPECT_EQ(std::get<task_trigger::Webhook>(begun->task_snapshot->triggers.at(0)).secret, "***");
  EXPECT_EQ(begun->upstream, upstream);
  EXPECT_FALSE(begun->ended_at || begun->attempt || begun->error);
  EXPECT_EQ(running_run_id("g1"), begun->run_id);

  finish_run_record(guard, false, std::string("failed with ") + kGuardSecret, 2);
  EXPECT_TRUE(guard.finished());
  EXPECT_EQ(guard.record().error, "failed with sk-****");
  const auto ended = stored_run("g1");
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->status, RunStatus::Failed);
  EXPECT_EQ(ended->error, "failed with sk-****");
  EXPECT_EQ(ended->attempt, 2u);
  EXPECT_FALSE(ended->has_checkpoint);
  finish_run_record(guard, true, std::nullopt, 3);
  EXPECT_EQ(stored_run("g1"), ended) << "a second finish does nothing";
  EXPECT_EQ(line_count(run_history_path()), 1u);
  EXPECT_EQ(log_count("运行状态落盘失败"), 0u);
  for (const auto& path : {*task_run_file_path("g1"), run_history_path()})
    EXPECT_EQ(zelt::testing::read_file(path).find("hook-pw-in-clear"), std::string::npos) << path;
}

TEST_F(RunGuard, ADroppedGuardEndsItsRunInterrupted) {
  const struct {
    bool checkpoint;
    const char* why;
  } cases[] = {{true, "with a checkpoint"}, {false, "without one"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove(run_history_path());
    if (c.checkpoint) save_task_checkpoint("g2", "conversation", "prompt");
    else clear_task_checkpoint("g2");
    { RunRecordGuard guard = begin_run_record(interval_task("g2"), "schedule", {}, {std::chrono::hours(1), {}}); }
    const auto ended = stored_run("g2");
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->status, RunStatus::Interrupted);
    EXPECT_EQ(ended->error, kRunEndedUnfinishedError);
    EXPECT_EQ(ended->has_checkpoint, c.checkpoint);
    EXPECT_EQ(ended->attempt, std::nullopt);
    EXPECT_EQ(line_count(run_history_path()), 1u);
  }
  // A moved guard ends its run once, from where it was moved to.
  std::filesystem::remove(run_history_path());
  {
    RunRecordGuard first = begin_run_record(interval_task("g2"), "schedule", {}, {std::chrono::hours(1), {}});
    RunRecordGuard second(std::move(first));
  }
  EXPECT_EQ(line_count(run_history_path()), 1u);
}

TEST_F(RunGuard, ARunWithoutARunFileStillRunsAndFinishes) {
  // A task folder that cannot be made: `ai/tasks` is a file.
  write_file(base::data_dir() / "ai" / "tasks", "not a folder");
  RunRecordGuard guard = begin_run_record(interval_task("g3"), "schedule", {}, {std::chrono::hours(1), {}});
  finish_run_record(guard, true, std::nullopt, 1);
  EXPECT_TRUE(guard.finished());
  EXPECT_EQ(log_count("运行状态落盘失败: "), 1u);
}

TEST_F(RunGuard, TheHeartbeatRefreshesItsOwnRecordAndStopsWithTheRun) {
  base::Channel<int> beats;
  RunRecordGuard guard =
      begin_run_record(interval_task("g4"), "schedule", {}, counted_beats(beats, std::chrono::milliseconds(1)));
  RunRecord old = guard.record();
  old.updated_at = 5;
  ASSERT_TRUE(write_started_task_run(old));
  await_a_later_beat(beats);
  EXPECT_GT(stored_run("g4")->updated_at, 5) << "refreshed while running";

  RunRecord newer = old;
  newer.run_id = "a-newer-run";
  ASSERT_TRUE(write_started_task_run(newer));
  await_a_later_beat(beats);
  EXPECT_EQ(stored_run("g4"), newer) << "another run's record is left alone";

  stop_run_heartbeat(guard);
  stop_run_heartbeat(guard);
  finish_run_record(guard, true, std::nullopt, 1);
}

// With waits of an hour, finishing returns only because closing the channel ends the wait.
TEST_F(RunGuard, FinishingEndsTheHeartbeatWithinOneWait) {
  base::Channel<int> beats;
  RunRecordGuard guard =
      begin_run_record(interval_task("g5"), "schedule", {}, counted_beats(beats, std::chrono::hours(1)));
  ASSERT_TRUE(beats.receive()) << "the thread is waiting";
  finish_run_record(guard, true, std::nullopt, 1);
  EXPECT_EQ(stored_run("g5")->status, RunStatus::Completed);
  EXPECT_EQ(beats.size(), 0u) << "no beat after the end";
}

}  // namespace
}  // namespace zelt::tasks
