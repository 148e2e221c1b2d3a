// Watch passes with an injected clock over a real task store on disk: real files, real commands
// through /bin/sh, the real outbox and event file.
#include "ai/task_workers/watch_worker.hpp"

#include <chrono>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/shell/shell_runner.hpp"
#include "ai/task_workers/worker_pass.hpp"
#include "ai/tasks/notification_outbox.hpp"
#include "ai/tasks/notification_outbox_worker.hpp"
#include "ai/tasks/task_events.hpp"
#include "ai/tasks/task_lock_files.hpp"
#include "ai/tasks/task_store_testing.hpp"
#include "base/process.hpp"
#include "base/process_command.hpp"
#include "base/record/state_file.hpp"

namespace zelt::task_workers {
namespace {

namespace fs = std::filesystem;
using tasks::NotifyChannel;

constexpr std::int64_t kWatchPassStart = 1'700'000'000;

class WatchPassTest : public tasks::testing::TaskStoreTest {
 protected:
  void SetUp() override {
    // Queued mails wake the outbox's delivery worker; here it must not run, or a pass of it could
    // save an earlier test's outbox after this test emptied the folder.
    tasks::set_notification_outbox_thread_body_for_testing([] {});
    TaskStoreTest::SetUp();
    (void)tasks::drain_task_events();  // events an earlier test left in this process's queue
    fs::create_directories(scratch(""));
  }
  // A file of this test's own, in a folder emptied before each test.
  static fs::path scratch(const std::string& name) { return base::data_dir() / "ai" / "scratch" / name; }
  static fs::path present_file() {
    const fs::path path = scratch("present.txt");
    if (!fs::exists(path)) write_file(path, "up\n");
    return path;
  }
  static fs::path absent_file() { return scratch("absent.txt"); }
  // A watch reading `path`, healthy when it can be read.
  static tasks::WatchSpec file_watch(const fs::path& path) {
    tasks::WatchSpec watch;
    watch.probe = tasks::watch_probe::ReadFile{path.string()};
    return watch;
  }
  static tasks::WatchSpec shell_watch(std::string command) {
    tasks::WatchSpec watch;
    watch.probe = tasks::watch_probe::Shell{std::move(command), std::nullopt, 10};
    return watch;
  }
  static tasks::AiTask watch_task(std::string id, std::string watch_id, tasks::WatchSpec watch) {
    tasks::AiTask task = interval_task(std::move(id));
    task.triggers.push_back(tasks::task_trigger::Watch{std::move(watch_id), std::move(watch), {}, {}});
    return task;
  }
  static tasks::WatchView stored_view(const std::string& id) {
    for (const tasks::WatchView& v : load_watch_states().checks)
      if (v.id == id) return v;
    ADD_FAILURE() << "no view " << id;
    return {};
  }
  // The watch events of the event file, in order.
  static std::vector<tasks::task_trigger::Watch> watch_events() {
    std::vector<tasks::task_trigger::Watch> events;
    for (const tasks::TaskEvent& e : tasks::drain_task_events())
      if (const auto* w = std::get_if<tasks::task_trigger::Watch>(&e)) events.push_back(*w);
    return events;
  }
  static WatchTickSummary counts(std::uint64_t checked, std::uint64_t ok, std::uint64_t failed, std::uint64_t fired,
                                 std::uint64_t fixed = 0) {
    return WatchTickSummary{checked, ok, failed, fired, fixed};
  }
};

TEST_F(WatchPassTest, WhenWatchesAreDueAndTheLimitsOfTheirIntervals) {
  tasks::WatchSpec fast = file_watch(present_file());
  fast.interval_secs = 3;  // behaves as 5
  tasks::WatchSpec slow = file_watch(present_file());
  slow.interval_secs = 100000;  // behaves as 86400
  slow.cooldown_secs = 100000;
  store_tasks({watch_task("a", "default", file_watch(present_file())), watch_task("b", " fast ", fast),
               watch_task("c", "slow", slow)});
  const std::int64_t t = kWatchPassStart;
  const struct {
    std::int64_t now;
    std::uint64_t checked;
  } passes[] = {{t, 3}, {t + 4, 0}, {t + 5, 1}, {t + 119, 1}, {t + 120, 1}, {t + 121, 0}};
  for (const auto& pass : passes) {
    SCOPED_TRACE(pass.now - t);
    EXPECT_EQ(run_watch_check(pass.now), counts(pass.checked, pass.checked, 0, 0));
  }
  EXPECT_EQ(stored_view("slow").next_run_at, t + 86400);
  EXPECT_EQ(stored_view("fast").last_probe, "file:" + present_file().string()) << "ids are trimmed";
  EXPECT_EQ(load_watch_states().version, 1u);

  // A shortened interval brings the next run back within it; a removed watch stays listed until the
  // next pass.
  store_tasks({watch_task("c", "slow", file_watch(present_file()))});
  ASSERT_EQ(list_watches().size(), 3u);
  EXPECT_EQ(run_watch_check(t + 200), counts(0, 0, 0, 0));
  EXPECT_EQ(stored_view("slow").next_run_at, t + 320);
  ASSERT_EQ(list_watches().size(), 1u);
}

TEST_F(WatchPassTest, WhichTriggersCount) {
  tasks::AiTask first = watch_task("first", "w", file_watch(present_file()));
  tasks::AiTask second = watch_task("second", "w", file_watch(absent_file()));
  tasks::AiTask copy = watch_task("copy", "event", file_watch(absent_file()));
  std::get<tasks::task_trigger::Watch>(copy.triggers[0]).issue = true;
  tasks::AiTask paused = watch_task("paused", "p", file_watch(absent_file()));
  paused.paused = true;
  tasks::AiTask disabled = watch_task("disabled", "d", file_watch(absent_file()));
  disabled.enabled = false;
  tasks::AiTask blank = watch_task("blank", "  ", file_watch(absent_file()));
  store_tasks({first, second, copy, paused, disabled, blank});
  EXPECT_EQ(run_watch_check(kWatchPassStart), counts(1, 1, 0, 0)) << "only the first task's watch `w` ran";
  ASSERT_EQ(list_watches().size(), 1u);
  EXPECT_TRUE(watch_events().empty());
}

// Failures every 120 s with a cooldown of 300: fired at the first and again at the first failure
// at least 300 s later; the ones between only count. Without channels each firing is one WARN
// line, and the task event goes out all the same.
TEST_F(WatchPassTest, CooldownAndAWatchWithoutChannels) {
  store_tasks({watch_task("a", "w", file_watch(absent_file()))});
  const std::int64_t t = kWatchPassStart;
  const std::uint64_t fired[] = {1, 0, 0, 1, 0};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(run_watch_check(t + 120 * i), counts(1, 0, 1, fired[i]));
    EXPECT_EQ(stored_view("w").consecutive_issues, static_cast<std::uint32_t>(i + 1));
  }
  const tasks::WatchView view = stored_view("w");
  EXPECT_EQ(view.last_fired_at, t + 360);
  EXPECT_EQ(view.last_ok, false);
  EXPECT_EQ(view.last_error, "读取 " + absent_file().string() + " 失败: No such file or directory");
  EXPECT_EQ(log_count("[ai.tasks] Watch「w」异常（未配置 notify）: Watch 异常: task a — 错误: 读取 "), 2u) << log_text();
  EXPECT_EQ(log_count("[ai.tasks] Watch: checked 1 / failed 1 / fired 1 / fixed 0"), 2u) << log_text();
  const auto events = watch_events();
  ASSERT_EQ(events.size(), 4u) << "each event is in the queue and in the file";
  EXPECT_EQ(events[0].id, "w");
  EXPECT_EQ(events[0].issue, true);
  EXPECT_EQ(events[0].definition.interval_secs, 120u);
  EXPECT_EQ(events[0].evidence, "错误: " + *view.last_error + "\n探测输出:\n");
  EXPECT_TRUE(tasks::load_outbox().entries.empty());
}

// From three consecutive issues on every firing is escalated; the log line and the one mail per
// firing show the title, the mail also the severity and its dedupe key.
TEST_F(WatchPassTest, EscalationOverTheLogAndMail) {
  tasks::WatchSpec watch = file_watch(absent_file());
  watch.cooldown_secs = 0;
  watch.on_issue.notify = {NotifyChannel::Log, NotifyChannel::Email};
  watch.on_issue.escalate_after_failures = 3;
  watch.on_issue.ack_required = true;
  watch.on_issue.open_task = false;
  tasks::AiTask task = watch_task("a", "w", watch);
  task.notify_target = "ops@example.com";
  store_tasks({task});
  for (int i = 0; i < 4; ++i) EXPECT_EQ(run_watch_check(kWatchPassStart + 120 * i), counts(1, 0, 1, 1));
  EXPECT_EQ(log_count("[ai.tasks] Watch「w」Watch 异常: task a: 错误: "), 2u) << log_text();
  EXPECT_EQ(log_count("[ai.tasks] Watch「w」[升级] Watch 异常: task a: 错误: "), 2u) << log_text();
  const auto entries = tasks::load_outbox().entries;
  ASSERT_EQ(entries.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const tasks::NotificationEntry& e = entries[i];
    EXPECT_EQ(e.channel, NotifyChannel::Email);
    EXPECT_EQ(e.title, i < 2 ? "Watch 异常: task a" : "[升级] Watch 异常: task a");
    EXPECT_EQ(e.severity, i < 2 ? tasks::NotificationSeverity::Warning : tasks::NotificationSeverity::Critical);
    EXPECT_EQ(e.dedupe_key, "watch:w:" + std::to_string(kWatchPassStart + 120 * i) + ":Email");
    EXPECT_EQ(e.task_id, "a");
    EXPECT_EQ(e.task_name, "task a");
    EXPECT_EQ(e.target, "ops@example.com");
    EXPECT_TRUE(e.ack_required);
    EXPECT_EQ(e.escalate_after_secs, 3600u) << "acknowledgement without a delay waits an hour";
    EXPECT_EQ(e.max_attempts, 5u);
  }
  EXPECT_TRUE(watch_events().empty()) << "open_task off";

  // Two mail channels in one pass give two requests with one dedupe key: one entry.
  watch.on_issue.notify = {NotifyChannel::Email, NotifyChannel::Email};
  store_tasks({watch_task("b", "twice", watch)});
  EXPECT_EQ(run_watch_check(kWatchPassStart + 1000), counts(1, 0, 1, 1));
  EXPECT_EQ(tasks::load_outbox().entries.size(), 5u);
}

TEST_F(WatchPassTest, RepairsThatHelpAndThatDoNot) {
  const fs::path flag = scratch("repaired.flag");
  tasks::WatchSpec helped = file_watch(flag);
  helped.on_issue.notify = {NotifyChannel::Email};
  helped.on_issue.auto_fix_enabled = true;
  helped.on_issue.auto_fix = {{"  ", 5}, {"touch '" + flag.string() + "'", 5}};
  store_tasks({watch_task("a", "helped", helped)});
  EXPECT_EQ(run_watch_check(kWatchPassStart), counts(1, 0, 1, 0, 1));
  tasks::WatchView view = stored_view("helped");
  EXPECT_EQ(view.consecutive_issues, 0u);
  EXPECT_EQ(view.last_ok, true);
  EXPECT_EQ(view.last_error, std::nullopt);
  EXPECT_EQ(view.last_fired_at, kWatchPassStart);
  auto entries = tasks::load_outbox().entries;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].title, "✅ Watch 自动修复成功");
  EXPECT_EQ(entries[0].severity, tasks::NotificationSeverity::Info);
  EXPECT_TRUE(entries[0].body.starts_with("自动修复后已恢复。\n原始问题: 错误: 读取 ")) << entries[0].body;
  EXPECT_TRUE(entries[0].body.ends_with("\n自动修复: `touch '" + flag.string() + "'` → 成功 (exit=0)")) << entries[0].body;
  EXPECT_TRUE(watch_events().empty()) << "a repaired watch raises no event";
  // One audit line: the blank command left no trace.
  const std::string audit = read_file(watch_audit_path());
  ASSERT_EQ(line_count(watch_audit_path()), 1u) << audit;
  const auto line = nlohmann::json::parse(audit);
  EXPECT_EQ(line["task_id"], "a");
  EXPECT_EQ(line["watch_id"], "helped");
  EXPECT_EQ(line["ok"], true);
  EXPECT_EQ(line["exit_code"], 0);
  EXPECT_EQ(line["output"], "exit=0\nstdout:\n\nstderr:\n");

  // A repair that does not help: the issue's message ends with the report; the view keeps the
  // first probe's error.
  fs::remove(watch_audit_path());
  tasks::WatchSpec failing = shell_watch("exit 2");
  failing.on_issue.auto_fix_enabled = true;
  failing.on_issue.auto_fix = {{"echo nope; exit 4", 5}};
  store_tasks({watch_task("b", "failing", failing)});
  EXPECT_EQ(run_watch_check(kWatchPassStart + 10), counts(1, 0, 1, 1, 0));
  view = stored_view("failing");
  EXPECT_EQ(view.last_error, "退出码 2");
  EXPECT_EQ(view.consecutive_issues, 1u);
  const auto events = watch_events();
  ASSERT_FALSE(events.empty());
  ASSERT_TRUE(events[0].evidence);
  EXPECT_TRUE(events[0].evidence->ends_with("\n自动修复: `echo nope; exit 4` → 失败 (exit=4)")) << *events[0].evidence;
  EXPECT_TRUE(events[0].evidence->starts_with("退出码: 2\n错误: 退出码 2\n\n自动修复: ")) << *events[0].evidence;
  const auto failed_line = nlohmann::json::parse(read_file(watch_audit_path()));
  EXPECT_EQ(failed_line["ok"], false);
  EXPECT_EQ(failed_line["exit_code"], 4);
  EXPECT_EQ(failed_line["output"], "exit=4\nstdout:\nnope\n\nstderr:\n");
}

// Blank repair commands leave no audit line but the probe still runs again; with repairs off the
// list is ignored and the probe runs once.
TEST_F(WatchPassTest, BlankRepairsAndRepairsSwitchedOff) {
  const fs::path runs = scratch("runs.txt");
  const auto probe_runs = [&] { return line_count(runs); };
  tasks::WatchSpec blank = shell_watch("echo run >> '" + runs.string() + "'; exit 1");
  blank.on_issue.auto_fix_enabled = true;
  blank.on_issue.auto_fix = {{" ", 5}, {"", 5}};
  store_tasks({watch_task("a", "w", blank)});
  EXPECT_EQ(run_watch_check(kWatchPassStart), counts(1, 0, 1, 1));
  EXPECT_EQ(probe_runs(), 2u);
  EXPECT_FALSE(fs::exists(watch_audit_path()));

  fs::remove(runs);
  tasks::WatchSpec off = shell_watch("echo run >> '" + runs.string() + "'; exit 1");
  off.on_issue.auto_fix = {{"true", 5}};
  store_tasks({watch_task("a", "off", off)});
  EXPECT_EQ(run_watch_check(kWatchPassStart + 10), counts(1, 0, 1, 1));
  EXPECT_EQ(probe_runs(), 1u);
  EXPECT_FALSE(fs::exists(watch_audit_path()));
}

TEST_F(WatchPassTest, AHeldWatchLockMakesAnEmptyPass) {
  store_tasks({watch_task("a", "w", file_watch(absent_file()))});
  {
    // Another handle of this process, as a pass started by the tasks API meets the worker's.
    auto held = tasks::try_lock_watch();
    ASSERT_TRUE(held && *held);
    EXPECT_EQ(run_watch_check(kWatchPassStart), counts(0, 0, 0, 0));
  }
  // Another process, holding the lock with flock(1) until it is killed.
  const fs::path ready = scratch("flock.ready");
  base::ProcessCommand holder = base::hidden_command("flock");
  holder.arg(tasks::ai_lock_file_path(tasks::kTasksWatchLockFile).string())
      .arg("sh")
      .arg("-c")
      .arg("touch '" + ready.string() + "'; sleep 600");
  auto process = base::Process::start(holder);
  ASSERT_TRUE(process) << process.error().message;
  while (!fs::exists(ready)) {
    ASSERT_FALSE(process->try_wait()) << "flock ended early";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(run_watch_check(kWatchPassStart), counts(0, 0, 0, 0));
  EXPECT_FALSE(fs::exists(watch_state_path()));
  shell::kill_process_tree(*process);  // flock and the shell that inherited its locked file
  // The group's last member lets go of the lock a moment after flock itself is collected.
  for (;;) {
    auto free = tasks::try_lock_watch();
    ASSERT_TRUE(free);
    if (*free) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(run_watch_check(kWatchPassStart), counts(1, 0, 1, 1));
}

TEST_F(WatchPassTest, StateFileKeepsTheLatestTwoHundredAndAnUnreadableOneIsKeptAside) {
  tasks::WatchStateFile file;
  for (int i = 0; i < 201; ++i) file.checks.push_back({"w" + std::to_string(i), 1000 - i, {}, {}, {}, {}, 0, {}});
  ASSERT_TRUE(save_watch_states(file));
  const tasks::WatchStateFile saved = load_watch_states();
  EXPECT_EQ(saved.version, 1u);
  ASSERT_EQ(saved.checks.size(), 200u);
  EXPECT_EQ(saved.checks.front().id, "w199") << "sorted by next run, the earliest dropped";
  EXPECT_EQ(saved.checks.back().id, "w0");
  EXPECT_EQ(list_watches().front().id, "w0");

  const std::string broken = R"({"version":1,"checks":[{"id":"x"}]})";
  write_file(watch_state_path(), broken);
  store_tasks({watch_task("a", "w", file_watch(present_file()))});
  EXPECT_EQ(run_watch_check(kWatchPassStart), counts(1, 1, 0, 0)) << "a bad file reads as empty";
  EXPECT_EQ(read_file(record::corrupt_backup_path(watch_state_path())), broken);
  ASSERT_EQ(list_watches().size(), 1u);
}

// A probe that takes the task-store lock file away makes the final save impossible: the pass ends
// with its counts and sends nothing.
TEST_F(WatchPassTest, NoNotificationWithoutTheFinalSave) {
  const fs::path lock = tasks::ai_lock_file_path(tasks::kTasksStoreLockFile);
  tasks::WatchSpec watch = shell_watch("rm -f '" + lock.string() + "' && mkdir '" + lock.string() + "'; exit 1");
  watch.on_issue.notify = {NotifyChannel::Log};
  store_tasks({watch_task("a", "w", watch)});
  EXPECT_EQ(run_watch_check(kWatchPassStart), counts(1, 0, 1, 0));
  fs::remove(lock);
  EXPECT_EQ(log_count("Watch「w」"), 0u) << log_text();
  EXPECT_TRUE(watch_events().empty());
}

TEST(WatchWorkerRound, LimitsOfIntervalsCooldownsAndCounts) {
  constexpr std::int64_t kLatest = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kEarliest = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(clamp_check_interval(0), 5u);
  EXPECT_EQ(clamp_check_interval(100000), 86400u);
  EXPECT_EQ(clamp_check_cooldown(100000), 86400u);
  EXPECT_EQ(clamp_check_cooldown(0), 0u);
  EXPECT_EQ(seconds_after(kLatest - 3, 5), kLatest);
  EXPECT_EQ(seconds_after(-10, 5), -5);
  EXPECT_EQ(count_one_more(4294967295u), 4294967295u);
  const struct {
    std::optional<std::int64_t> fired_at;
    std::int64_t now;
    std::uint64_t cooldown;
    bool passed;
  } cases[] = {{std::nullopt, 0, 300, true}, {1000, 1299, 300, false}, {1000, 1300, 300, true},
               {kEarliest, kLatest, 300, true}, {kLatest, kEarliest, 0, false}, {2000, 1000, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now);
    EXPECT_EQ(cooldown_passed(c.fired_at, c.now, c.cooldown), c.passed);
  }
}

TEST(WatchWorkerRound, PassesOnlyWithTheSwitchOnAndWaitsFifteenSeconds) {
  bool enabled = false;
  std::vector<std::int64_t> passes;
  std::vector<std::chrono::seconds> waits;
  const WorkerLoop loop{[] { return std::int64_t{42}; }, [&] { return enabled; },
                        [&](std::chrono::seconds s) { waits.push_back(s); }};
  const auto pass = [&](std::int64_t now) {
    passes.push_back(now);
    if (passes.size() == 2) throw std::runtime_error("boom");
  };
  run_worker_round(loop, "watch-probe", pass);
  enabled = true;
  run_worker_round(loop, "watch-probe", pass);
  run_worker_round(loop, "watch-probe", pass);  // a pass that throws ends only its round
  EXPECT_EQ(passes, (std::vector<std::int64_t>{42, 42}));
  EXPECT_EQ(waits, std::vector<std::chrono::seconds>(3, std::chrono::seconds(15)));
}

}  // namespace
}  // namespace zelt::task_workers
