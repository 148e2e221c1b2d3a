#include "ai/task_workers/run_recovery.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/config_store/config_store.hpp"
#include "ai/tasks/notification_outbox.hpp"
#include "ai/tasks/notification_outbox_worker.hpp"
#include "ai/tasks/run_record.hpp"
#include "ai/tasks/task_checkpoint.hpp"
#include "ai/tasks/task_files.hpp"
#include "ai/tasks/task_lock_files.hpp"
#include "ai/tasks/task_store_testing.hpp"
#include "base/platform/child_process.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "task-governor/quota_broker.hpp"

namespace zelt::task_workers {
namespace {

namespace fs = std::filesystem;
using tasks::RunStatus;

constexpr std::int64_t kRecoveryNow = 1'800'000'000;

base::WallClock recovery_clock() {
  return [] { return std::chrono::system_clock::time_point(std::chrono::seconds(kRecoveryNow)); };
}

// A child process kept running for the test (a `sleep`, under the name given), killed at the end.
platform::ChildProcess recovery_sleeper(const fs::path& program) {
  platform::ChildLaunch launch;
  launch.program = program.string();
  launch.argv = {program.filename().string(), "60"};
  auto child = platform::ChildProcess::spawn(launch);
  EXPECT_TRUE(child) << child.error().message();
  return std::move(*child);
}

// The pid of a process that has ended.
std::uint32_t recovery_dead_pid() {
  platform::ChildLaunch launch;
  launch.program = "/bin/true";
  launch.argv = {"true"};
  auto child = platform::ChildProcess::spawn(launch);
  EXPECT_TRUE(child);
  const auto pid = static_cast<std::uint32_t>(child->pid());
  (void)child->wait(std::nullopt);
  return pid;
}

// The outbox worker stays out of these tests: a pass it ran after a test cleared the task folder
// would write the notifications of an earlier case back.
[[maybe_unused]] const bool kRecoveryOutboxWorkerKeptOut = [] {
  tasks::set_notification_outbox_thread_body_for_testing([] {});
  return true;
}();

class RunRecoveryTest : public tasks::testing::TaskStoreTest {
 protected:
  // A data folder of this process's own: ctest runs these tests in parallel processes, and one's
  // start would clear the task folder of another. One per process, so that the log it opens
  // stays readable for the tests that follow.
  static std::string recovery_data_dir() {
    static const zelt::testing::ScopedTempDir dir;
    return dir.path().string();
  }
  zelt::testing::ScopedEnv recovery_env_{"ZELT_DATA_DIR", recovery_data_dir()};

  void SetUp() override {
    TaskStoreTest::SetUp();
    set_language(config::PromptLanguage::Zh);
  }
  static void set_language(config::PromptLanguage language) {
    config::AiConfig config = config_store::current_ai_config();
    config.prompt_language = language;
    ASSERT_TRUE(config_store::save_ai_config(config));
  }
  // A "running" record of `task_id` started a minute before now on this host.
  static tasks::RunRecord running_run(std::string task_id, std::uint32_t pid) {
    tasks::RunRecord r;
    r.run_id = "run-" + task_id;
    r.task_id = task_id;
    r.task_name = "task " + task_id;
    r.started_at = kRecoveryNow - 60;
    r.updated_at = kRecoveryNow - 60;
    r.pid = pid;
    r.host = governor::local_host_name();
    EXPECT_TRUE(tasks::write_started_task_run(r));
    return r;
  }
  static RunStatus status_of(std::string_view task_id) {
    const auto path = tasks::task_run_file_path(task_id);
    const auto record = tasks::read_task_run_file(*path);
    EXPECT_TRUE(record);
    return record ? record->status : RunStatus::Running;
  }
  static tasks::AiTask stored(std::string_view id) {
    const auto store = tasks::load_task_store();
    const tasks::AiTask* task = tasks::find_task_by_id(store.tasks, id);
    EXPECT_NE(task, nullptr);
    return task ? *task : tasks::AiTask{};
  }
};

TEST_F(RunRecoveryTest, OnlyDeadRunsAreSettled) {
  zelt::testing::ScopedTempDir bin;
  const fs::path agent_named = bin.path() / "zelt-agent-sleeper";
  fs::copy_file("/bin/sleep", agent_named);
  platform::ChildProcess agent = recovery_sleeper(agent_named);
  platform::ChildProcess other = recovery_sleeper("/bin/sleep");
  store_tasks({interval_task("alive"), interval_task("reused"), interval_task("far-fresh"), interval_task("far-stale"),
               interval_task("dead")});
  running_run("alive", static_cast<std::uint32_t>(agent.pid()));
  running_run("reused", static_cast<std::uint32_t>(other.pid()));
  tasks::RunRecord fresh = running_run("far-fresh", recovery_dead_pid());
  tasks::RunRecord stale = running_run("far-stale", recovery_dead_pid());
  fresh.host = stale.host = "another-machine";
  fresh.updated_at = kRecoveryNow - 299;
  stale.updated_at = kRecoveryNow - 300;
  ASSERT_TRUE(tasks::write_started_task_run(fresh));
  ASSERT_TRUE(tasks::write_started_task_run(stale));
  running_run("dead", recovery_dead_pid());

  const auto notices = recover_interrupted_runs(recovery_clock());
  const struct {
    const char* task;
    RunStatus status;
  } cases[] = {{"alive", RunStatus::Running},
               {"reused", RunStatus::Failed},  // a living process, but not an agent
               {"far-fresh", RunStatus::Running},
               {"far-stale", RunStatus::Failed},
               {"dead", RunStatus::Failed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.task);
    EXPECT_EQ(status_of(c.task), c.status);
  }
  ASSERT_EQ(notices.size(), 3u);
  for (const RunRecoveryNotice& n : notices) {
    SCOPED_TRACE(n.task_id);
    EXPECT_EQ(n.status, RunStatus::Failed);
    EXPECT_FALSE(n.resumable);
    EXPECT_EQ(n.message, "任务在重启时中断，且没有检查点");
  }
  EXPECT_EQ(log_count("重启恢复：处理 3 条运行记录"), 1u);
  const auto failed = tasks::read_task_run_file(*tasks::task_run_file_path("dead"));
  EXPECT_EQ(failed->error, "进程重启且没有检查点，无法自动续跑");
  EXPECT_EQ(failed->ended_at.has_value(), true);
  // A second pass finds nothing left to settle.
  EXPECT_TRUE(recover_interrupted_runs(recovery_clock()).empty());
}

TEST_F(RunRecoveryTest, ARunFinishedBeforeTheRestartIsCompletedQuietly) {
  tasks::AiTask task = interval_task("done");
  task.last_run_at = kRecoveryNow - 60;  // the run's own start: it was recorded
  task.notify = {tasks::NotifyChannel::Log, tasks::NotifyChannel::Email};
  store_tasks({task});
  running_run("done", recovery_dead_pid());
  tasks::save_task_checkpoint("done", "conv", "prompt");
  write_file(*tasks::task_idempotency_path("done"), "{}\n");

  const auto notices = recover_interrupted_runs(recovery_clock());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(record::to_json(notices[0]),
            nlohmann::json::parse(R"({"message":"进程重启前已完成，已按已完成恢复","resumable":false,"run_id":"run-done",
                                      "status":"completed","task_id":"done","task_name":"task done"})"));
  EXPECT_EQ(status_of("done"), RunStatus::Completed);
  EXPECT_FALSE(tasks::has_task_checkpoint("done"));
  EXPECT_FALSE(fs::exists(*tasks::task_idempotency_path("done")));
  EXPECT_EQ(tasks::notification_totals().total, 0u);
  EXPECT_EQ(log_count("在重启时中断"), 0u);
}

TEST_F(RunRecoveryTest, ACheckpointPausesAnEnabledTaskOnceAndSavesOnlyThen) {
  tasks::AiTask paused = interval_task("held");
  paused.paused = true;
  store_tasks({paused});
  running_run("held", recovery_dead_pid());
  tasks::save_task_checkpoint("held", "conv", "prompt");
  const fs::path store_file = base::data_dir() / "ai" / "tasks.json";
  const std::string before = read_file(store_file);
  const auto first = recover_interrupted_runs(recovery_clock());
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].status, RunStatus::Interrupted);
  EXPECT_TRUE(first[0].resumable);
  EXPECT_EQ(first[0].message, "任务在重启时中断，已暂停；检查点可续跑");
  EXPECT_EQ(read_file(store_file), before) << "nothing was paused, so nothing was written";
  EXPECT_TRUE(tasks::has_task_checkpoint("held"));

  store_tasks({paused, interval_task("live")});
  running_run("live", recovery_dead_pid());
  tasks::save_task_checkpoint("live", "conv", "prompt");
  ASSERT_EQ(recover_interrupted_runs(recovery_clock()).size(), 1u);
  EXPECT_TRUE(stored("live").paused);
  EXPECT_EQ(status_of("live"), RunStatus::Interrupted);
  const auto record = tasks::read_task_run_file(*tasks::task_run_file_path("live"));
  EXPECT_EQ(record->error, "进程重启，任务中断（检查点可续跑）");
  EXPECT_TRUE(record->has_checkpoint);
}

TEST_F(RunRecoveryTest, OwnersAreToldOnTheTasksChannelsInTheirLanguage) {
  const struct {
    config::PromptLanguage language;
    bool checkpoint;
    const char* title;
    const char* body_start;
    tasks::NotificationSeverity severity;
  } cases[] = {
      {config::PromptLanguage::Zh, false, "任务「task told」在重启时中断",
       "任务 task told（run run-told) 在 zelt-agent 重启时仍在运行，但没有检查点，已标记失败。\n请检查任务历史后决定是否重新运行。",
       tasks::NotificationSeverity::Critical},
      {config::PromptLanguage::Zh, true, "任务「task told」在重启时中断，已暂停",
       "任务 task told（run run-told) 在 zelt-agent 重启时仍在运行，已标记中断并暂停。\n检查点保留，可在任务中心恢复/立即运行续跑。",
       tasks::NotificationSeverity::Warning},
      {config::PromptLanguage::En, false, "Task \"task told\" was interrupted by restart",
       "Task task told (run run-told) was still running when zelt-agent restarted and had no checkpoint; it is marked "
       "failed.\nReview its history before running it again.",
       tasks::NotificationSeverity::Critical},
      {config::PromptLanguage::En, true, "Task \"task told\" was interrupted by restart and paused",
       "Task task told (run run-told) was still running when zelt-agent restarted; it is marked interrupted and "
       "paused.\nA checkpoint is retained; resume/run now from the task center to continue.",
       tasks::NotificationSeverity::Warning},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    SetUp();
    set_language(c.language);
    tasks::AiTask task = interval_task("told");
    task.notify = {tasks::NotifyChannel::StatusBar, tasks::NotifyChannel::Log, tasks::NotifyChannel::Email};
    task.notify_target = "owner@example.com";
    store_tasks({task});
    running_run("told", recovery_dead_pid());
    if (c.checkpoint) tasks::save_task_checkpoint("told", "conv", "prompt");
    ASSERT_EQ(recover_interrupted_runs(recovery_clock()).size(), 1u);
    // Status bar and log: two WARN lines, of which the log folds the second into a repeat note.
    EXPECT_EQ(log_count(std::string(c.title) + " — " + c.body_start), 1u);
    EXPECT_EQ(log_count("[WARN ] [ai.tasks] ⟳ 上一行重复 1 次"), 1u);
    const auto queued = tasks::list_recent_notifications(10);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].title, c.title);
    EXPECT_EQ(queued[0].body, c.body_start);
    EXPECT_EQ(queued[0].severity, c.severity);
    EXPECT_EQ(queued[0].channel, tasks::NotifyChannel::Email);
    EXPECT_EQ(queued[0].target, "owner@example.com");
    EXPECT_EQ(queued[0].task_id, "told");
    EXPECT_EQ(queued[0].dedupe_key, "run-recovery:told:run-told:Email");
  }
}

TEST_F(RunRecoveryTest, ADeletedTasksRunGoesToTheLogOnly) {
  running_run("gone", recovery_dead_pid());
  const auto notices = recover_interrupted_runs(recovery_clock());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].status, RunStatus::Failed);
  EXPECT_EQ(log_count("任务「task gone」在重启时中断 — "), 1u);
  EXPECT_EQ(tasks::notification_totals().total, 0u);
}

TEST_F(RunRecoveryTest, AnotherHolderOfTheRecoveryLockMakesThePassDoNothing) {
  store_tasks({interval_task("locked")});
  running_run("locked", recovery_dead_pid());
  auto held = tasks::try_lock_recovery();
  ASSERT_TRUE(held && *held);
  EXPECT_TRUE(recover_interrupted_runs(recovery_clock()).empty());
  EXPECT_EQ(status_of("locked"), RunStatus::Running);
  held->reset();
  EXPECT_EQ(recover_interrupted_runs(recovery_clock()).size(), 1u);
}

}  // namespace
}  // namespace zelt::task_workers
