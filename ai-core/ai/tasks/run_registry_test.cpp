// The process-wide registry of running runs: replacement by a newer run, cancellation that reaches
// the next attempt, and the runs an interactive turn may pre-empt.
#include "ai/tasks/run_registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "ai/tasks/task_store_testing.hpp"

namespace zelt::tasks {
namespace {

bool registry_lists(const std::vector<std::string>& ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

TEST(RunRegistry, ANewerRunReplacesTheEntryAndOutlivesTheOlderHandle) {
  std::optional<RunHandle> first = register_running_run("reg-replace", TaskPriority::Low, true);
  RunControl& older = first->control();
  {
    RunHandle second = register_running_run("reg-replace", TaskPriority::High, false);
    EXPECT_TRUE(registry_lists(list_running_task_ids(), "reg-replace"));
    EXPECT_FALSE(registry_lists(preemptible_running_runs(), "reg-replace")) << "the newer run's settings count";
    first.reset();
    EXPECT_TRUE(is_task_running("reg-replace")) << "the older handle's drop leaves the newer run";
    EXPECT_TRUE(cancel_running_task("reg-replace"));
    EXPECT_TRUE(second.control().cancelled());
  }
  EXPECT_FALSE(is_task_running("reg-replace"));
  (void)older;

  // Moving a handle moves the registration.
  std::optional<RunHandle> moved;
  {
    RunHandle handle = register_running_run("reg-move", TaskPriority::Normal, false);
    moved.emplace(std::move(handle));
  }
  EXPECT_TRUE(is_task_running("reg-move"));
  moved.reset();
  EXPECT_FALSE(is_task_running("reg-move"));
}

TEST(RunRegistry, ACancelReachesTheCurrentAndEveryLaterAttempt) {
  RunHandle handle = register_running_run("reg-cancel", TaskPriority::Normal, false);
  const auto first = base::make_cancel_flag();
  set_attempt_stop_flag(handle, first);
  EXPECT_FALSE(base::is_cancelled(first)) << "installed lowered before a cancel";
  EXPECT_EQ(handle.control().stop_flag(), first);

  EXPECT_TRUE(cancel_running_task("reg-cancel"));
  EXPECT_TRUE(base::is_cancelled(first)) << "the running attempt stops";
  EXPECT_TRUE(is_task_running("reg-cancel")) << "a cancel does not unregister";
  const auto next = base::make_cancel_flag();
  set_attempt_stop_flag(handle, next);
  EXPECT_TRUE(base::is_cancelled(next)) << "the next attempt gets a raised flag";

  EXPECT_FALSE(cancel_running_task("reg-unknown"));
  EXPECT_FALSE(is_task_running("reg-unknown"));
}

TEST(RunRegistry, OnlyLowPriorityPreemptibleRunsMayBePreempted) {
  const struct {
    const char* id;
    TaskPriority priority;
    bool preemptible;
    bool listed;
  } cases[] = {{"reg-p-low", TaskPriority::Low, true, true},
               {"reg-p-normal", TaskPriority::Normal, true, false},
               {"reg-p-high", TaskPriority::High, true, false},
               {"reg-p-fixed", TaskPriority::Low, false, false}};
  std::vector<RunHandle> handles;
  for (const auto& c : cases) handles.push_back(register_running_run(c.id, c.priority, c.preemptible));
  const auto preemptible = preemptible_running_runs();
  const auto all = running_runs();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(registry_lists(preemptible, c.id), c.listed);
    const auto run = std::find_if(all.begin(), all.end(), [&](const RunningRun& r) { return r.task_id == c.id; });
    ASSERT_NE(run, all.end());
    EXPECT_EQ(run->priority, c.priority);
    EXPECT_EQ(run->preemptible, c.preemptible);
  }
  const auto ids = list_running_task_ids();
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
}

using RunPreemption = testing::TaskStoreTest;

TEST_F(RunPreemption, PreemptingPausesTheStoredTaskAndCancelsItsRun) {
  store_tasks({interval_task("reg-stored")});
  {
    RunHandle handle = register_running_run("reg-stored", TaskPriority::Low, true);
    EXPECT_TRUE(preempt_task("reg-stored"));
    EXPECT_TRUE(handle.control().cancelled());
  }
  EXPECT_TRUE(load_task_store().tasks.at(0).paused);
  EXPECT_TRUE(preempt_task("reg-stored")) << "a stored task without a run";

  EXPECT_FALSE(preempt_task("reg-nothing"));
  RunHandle handle = register_running_run("reg-unstored", TaskPriority::Low, true);
  EXPECT_TRUE(preempt_task("reg-unstored")) << "no stored task, but a run to cancel";
  EXPECT_TRUE(handle.control().cancelled());
  EXPECT_EQ(load_task_store().tasks.size(), 1u);
}

}  // namespace
}  // namespace zelt::tasks
