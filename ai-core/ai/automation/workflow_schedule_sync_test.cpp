// The mirror tasks of scheduled workflows on a real workflow folder and task store: creation with
// the mirror's fields, disabling that re-enabling does not undo, invalid crons, removal, updates
// that keep the next run, edits of other writers kept, and the once-a-minute periodic sync.
#include "ai/automation/workflow_schedule_sync.hpp"

#include <gtest/gtest.h>

#include "ai/automation/automation_testing.hpp"
#include "ai/tasks/schedule_time.hpp"

namespace zelt::automation {
namespace {

using tasks::AiTask;
using tasks::AiTaskStore;

class ScheduleSyncTest : public testing::AutomationTest {
 protected:
  // The store after a sync of a fresh load.
  static AiTaskStore synced() {
    AiTaskStore store = tasks::load_task_store();
    EXPECT_TRUE(sync_workflow_schedules(store));
    EXPECT_EQ(store, tasks::load_task_store()) << "the caller's store is what was saved";
    return store;
  }
  static const AiTask& mirror(const AiTaskStore& store, std::string_view name) {
    const AiTask* task = tasks::find_task_by_id(store.tasks, "wf-schedule-" + std::string(name));
    EXPECT_NE(task, nullptr) << name;
    static const AiTask none;
    return task != nullptr ? *task : none;
  }
};

TEST(CronIsValid, FiveAndSixFieldsAndRefusals) {
  const struct {
    const char* cron;
    bool valid;
  } cases[] = {{"0 9 * * *", true},      {" */30 * * * * * ", true}, {"0 0 9 * * Mon-Fri", true},
               {"", false},              {"not a cron", false},      {"61 * * * *", false},
               {"0 0 9 * * 0", false}};  // days of week count from 1
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cron);
    EXPECT_EQ(cron_is_valid(c.cron), c.valid);
  }
}

TEST_F(ScheduleSyncTest, TheBuildWorkflowGetsItsMirrorTask) {
  put_scheduled("build", "0 9 * * *");
  put_workflow("empty.yaml", "id: empty\nschedule:\n  cron: \"*/5 * * * *\"\n");
  put_workflow("ops.yaml", "id: ops\nnodes: []\nschedule:\n  cron: \"0 1 * * *\"\n  agent_id: reviewer\n");
  put_workflow("manual.yaml", "id: manual\nnodes: []\n");
  const AiTaskStore store = synced();
  ASSERT_EQ(store.tasks.size(), 3u);

  const AiTask& build = mirror(store, "build");
  AiTask expected;
  expected.id = "wf-schedule-build";
  expected.name = "Workflow: build";
  expected.agent_id = "coder";
  expected.schedule = tasks::task_schedule::Cron{"0 0 9 * * *", std::nullopt};
  expected.next_run_at = build.next_run_at;
  expected.enabled = true;
  expected.notify = {tasks::NotifyChannel::StatusBar};
  expected.workflow_id = "build";
  expected.automation_source = "workflow_schedule";
  EXPECT_EQ(build, expected);
  EXPECT_EQ(build.max_retries, 2u);
  EXPECT_EQ(build.timeout_secs, 900u);
  EXPECT_GT(build.next_run_at.value_or(0), 0);
  EXPECT_EQ(mirror(store, "empty").agent_id, "assistant");
  EXPECT_EQ(mirror(store, "ops").agent_id, "reviewer");
}

TEST_F(ScheduleSyncTest, DisabledStaysDisabledInvalidCronWarnsAndDeletedFilesGo) {
  put_scheduled("build", "0 9 * * *");
  put_scheduled("nightly", "0 2 * * *");
  (void)synced();

  put_scheduled("build", "0 9 * * *", "coder", false);
  put_scheduled("nightly", "every night");
  AiTaskStore store = synced();
  EXPECT_FALSE(mirror(store, "build").enabled);
  EXPECT_FALSE(mirror(store, "nightly").enabled);
  EXPECT_EQ(log_count("工作流 `nightly` schedule.cron 无效，已跳过: every night"), 1u);

  put_scheduled("build", "0 9 * * *");  // enabled again: the mirror's `enabled` is the user's now
  std::filesystem::remove(tasks::workflows_dir() / "nightly.yaml");
  store = synced();
  ASSERT_EQ(store.tasks.size(), 1u);
  EXPECT_FALSE(mirror(store, "build").enabled);
}

TEST_F(ScheduleSyncTest, AChangedCronKeepsTheNextRunAndOtherWritersEditsStay) {
  put_scheduled("build", "0 9 * * *");
  AiTaskStore stale = synced();
  const std::int64_t next = *mirror(stale, "build").next_run_at;

  // Another writer (the scheduler) moves the next run and adds a task after `stale` was loaded.
  AiTaskStore other = tasks::load_task_store();
  other.tasks.at(0).next_run_at = next + 7;
  other.tasks.push_back(interval_task("manual"));
  tasks::save_tasks(other);

  put_scheduled("build", "30 18 * * *", "ops");
  ASSERT_TRUE(sync_workflow_schedules(stale));
  const AiTaskStore saved = tasks::load_task_store();
  EXPECT_EQ(stale, saved);
  ASSERT_EQ(saved.tasks.size(), 2u);
  const AiTask& build = mirror(saved, "build");
  EXPECT_EQ(build.schedule, tasks::TaskSchedule(tasks::task_schedule::Cron{"0 30 18 * * *", std::nullopt}));
  EXPECT_EQ(build.agent_id, "ops");
  EXPECT_EQ(build.next_run_at, next + 7);
}

TEST_F(ScheduleSyncTest, APeriodicSyncRunsOncePerMinute) {
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  PeriodicScheduleSync periodic([&] { return now; });
  put_scheduled("first", "0 9 * * *");
  AiTaskStore store = tasks::load_task_store();
  periodic(store);
  EXPECT_EQ(store.tasks.size(), 1u);

  put_scheduled("second", "0 9 * * *");
  now += std::chrono::seconds(30);
  periodic(store);
  EXPECT_EQ(tasks::load_task_store().tasks.size(), 1u) << "30 seconds after the last sync";
  now += std::chrono::seconds(30);
  periodic(store);
  EXPECT_EQ(tasks::load_task_store().tasks.size(), 2u);
}

}  // namespace
}  // namespace zelt::automation
