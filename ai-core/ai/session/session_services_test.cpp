#include "ai/session/session_services.hpp"

#include <cstdint>
#include <optional>

#include <gtest/gtest.h>

#include "ai/session/session.hpp"
#include "ai/tasks/preempted_tasks.hpp"
#include "ai/tasks/run_registry.hpp"
#include "ai/tasks/task_store_testing.hpp"
#include "base/time.hpp"
#include "task-governor/governor.hpp"
#include "task-governor/scheduler_wake.hpp"

namespace zelt::session {
namespace {

// The built-in services' interactive guard around a real run registry, task store and pre-empted
// set: the first turn pre-empts, the end of the last one runs the resume pass on its own thread.
class SessionPreemptionTest : public tasks::testing::TaskStoreTest {
 protected:
  void TearDown() override { tasks::forget_preempted_task("svc-low"); }
  static std::optional<std::int64_t> svc_next_run(std::string_view id) {
    const tasks::AiTaskStore store = tasks::load_task_store();
    const tasks::AiTask* task = tasks::find_task_by_id(store.tasks, id);
    return task ? task->next_run_at : std::nullopt;
  }
  SessionServices services_;
};

TEST_F(SessionPreemptionTest, ARunPreemptedByTheFirstTurnIsMadeDueOnceTheLastTurnEnds) {
  store_tasks({interval_task("svc-low")});
  std::optional<tasks::RunHandle> run(tasks::register_running_run("svc-low", tasks::TaskPriority::Low, true));
  Session outer, inner;
  ASSERT_TRUE(services_.begin_interactive_turn(outer));
  services_.preempt_background_tasks(outer);
  EXPECT_TRUE(run->control().cancelled());
  EXPECT_FALSE(services_.begin_interactive_turn(inner)) << "a second turn while the first runs";
  run.reset();  // the cancelled run has stopped
  // The inner turn is not the last: nothing is resumed yet and the mark stays.
  services_.finish_interactive_turn(inner);
  EXPECT_TRUE(tasks::any_preempted_tasks());
  EXPECT_EQ(svc_next_run("svc-low"), 4102444800);
  const auto before = static_cast<std::int64_t>(base::unix_now_secs());
  services_.finish_interactive_turn(outer);
  // The resume thread saves the task as due and then wakes the scheduler; a wake of some other
  // code in between only means one more wait.
  for (int waits = 0; waits < 30 && tasks::any_preempted_tasks(); ++waits) governor::wait_for_scheduler_wake(1);
  ASSERT_TRUE(svc_next_run("svc-low"));
  EXPECT_GE(*svc_next_run("svc-low"), before);
  EXPECT_LE(*svc_next_run("svc-low"), static_cast<std::int64_t>(base::unix_now_secs()));
  EXPECT_FALSE(tasks::any_preempted_tasks());
  EXPECT_EQ(governor::active_interactive_turns(), 0u);
}

}  // namespace
}  // namespace zelt::session
