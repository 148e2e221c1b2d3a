#include "ai/tasks/preempted_tasks.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/tasks/run_registry.hpp"
#include "ai/tasks/task_store_testing.hpp"
#include "base/time.hpp"
#include "task-governor/governor.hpp"

namespace zelt::tasks {
namespace {

constexpr std::string_view kPreemptLine = "自动抢占低优先级后台任务";

// The store, the log and the process-wide set, emptied of this test's ids at its end.
class PreemptedTasks : public testing::TaskStoreTest {
 protected:
  void TearDown() override {
    for (const auto& id : {"pre-low", "pre-normal", "pre-high", "pre-fixed", "pre-paused", "pre-disabled", "pre-gone"})
      forget_preempted_task(id);
  }
  static std::optional<std::int64_t> next_run_of(std::string_view id) {
    const AiTaskStore store = load_task_store();
    const AiTask* task = find_task_by_id(store.tasks, id);
    return task ? task->next_run_at : std::nullopt;
  }
};

TEST_F(PreemptedTasks, OnlyLowPriorityPreemptibleRunsGiveWayAndOnlyOnce) {
  RunHandle low = register_running_run("pre-low", TaskPriority::Low, true);
  RunHandle normal = register_running_run("pre-normal", TaskPriority::Normal, true);
  RunHandle high = register_running_run("pre-high", TaskPriority::High, true);
  RunHandle fixed = register_running_run("pre-fixed", TaskPriority::Low, false);
  preempt_background_tasks();
  preempt_background_tasks();
  struct Case {
    const RunHandle& run;
    bool cancelled;
  };
  for (const Case& c : {Case{low, true}, Case{normal, false}, Case{high, false}, Case{fixed, false}}) {
    SCOPED_TRACE(c.run.task_id());
    EXPECT_EQ(c.run.control().cancelled(), c.cancelled);
  }
  EXPECT_EQ(log_count(kPreemptLine), 1u);
  EXPECT_EQ(log_count("交互开始，自动抢占低优先级后台任务 pre-low（安全点取消）"), 1u);
  EXPECT_TRUE(any_preempted_tasks());
}

TEST_F(PreemptedTasks, AStillRunningTaskStaysAndIsRescheduledOnceItStopped) {
  store_tasks({interval_task("pre-low")});
  std::optional<RunHandle> run(register_running_run("pre-low", TaskPriority::Low, true));
  preempt_background_tasks();
  resume_preempted_tasks();
  EXPECT_TRUE(any_preempted_tasks()) << "still running";
  EXPECT_EQ(next_run_of("pre-low"), 4102444800);
  run.reset();
  const auto before = static_cast<std::int64_t>(base::unix_now_secs());
  resume_preempted_tasks();
  EXPECT_FALSE(any_preempted_tasks());
  ASSERT_TRUE(next_run_of("pre-low"));
  EXPECT_GE(*next_run_of("pre-low"), before);
  EXPECT_LE(*next_run_of("pre-low"), static_cast<std::int64_t>(base::unix_now_secs()));
}

// The run stopped before the last turn ended but its result reaches the store only after the
// pass: recording it keeps the task due instead of moving it to the schedule's next time, and a
// later pre-emption of the task counts as a new one.
TEST_F(PreemptedTasks, ARunRecordedAfterThePassStaysDue) {
  store_tasks({interval_task("pre-low")});
  std::optional<RunHandle> run(register_running_run("pre-low", TaskPriority::Low, true));
  preempt_background_tasks();
  run.reset();
  resume_preempted_tasks();
  EXPECT_FALSE(any_preempted_tasks()) << "nothing left for another pass";
  AiTaskStore store = load_task_store();
  const auto due = next_run_of("pre-low");
  ASSERT_TRUE(due);
  TaskResult result;
  result.completed_at = *due + 5;
  ASSERT_TRUE(record_task_run_result(store.tasks, "pre-low", result));
  EXPECT_EQ(find_task_by_id(store.tasks, "pre-low")->next_run_at, *due + 5) << "due at once, not in 30 minutes";

  RunHandle again = register_running_run("pre-low", TaskPriority::Low, true);
  preempt_background_tasks();
  EXPECT_TRUE(again.control().cancelled());
}

TEST_F(PreemptedTasks, PausedDisabledAndDeletedTasksAreDroppedWithoutRescheduling) {
  AiTask paused = interval_task("pre-paused");
  paused.paused = true;
  AiTask disabled = interval_task("pre-disabled");
  disabled.enabled = false;
  store_tasks({paused, disabled});
  for (const char* id : {"pre-paused", "pre-disabled", "pre-gone"}) note_preempted_task(id);
  resume_preempted_tasks();
  EXPECT_FALSE(any_preempted_tasks());
  for (const char* id : {"pre-paused", "pre-disabled"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(next_run_of(id), 4102444800);
  }
}

TEST_F(PreemptedTasks, ARunRecordedDuringATurnKeepsItsMark) {
  note_preempted_task("pre-low");
  {
    auto turn = governor::begin_interactive_turn();
    EXPECT_FALSE(forget_preempted_task("pre-low"));
    EXPECT_TRUE(any_preempted_tasks());
    (void)governor::finish_interactive_turn(std::move(turn));
  }
  EXPECT_TRUE(forget_preempted_task("pre-low"));
  EXPECT_FALSE(any_preempted_tasks());
}

}  // namespace
}  // namespace zelt::tasks
