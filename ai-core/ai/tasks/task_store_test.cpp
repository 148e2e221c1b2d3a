#include "ai/tasks/task_store.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "ai/tasks/preempted_tasks.hpp"
#include "ai/tasks/schedule_time.hpp"
#include "ai/tasks/task_store_testing.hpp"
#include "base/record/record.hpp"
#include "log/secret_hooks.hpp"

namespace zelt::tasks {
namespace {

using testing::TaskStoreTest;
namespace s = task_schedule;

std::int64_t store_test_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A task is found by its id compared byte for byte; the first of two with one id.
TEST(FindTaskById, ExactIdFirstMatchOrNone) {
  std::vector<AiTask> tasks(3);
  tasks[0].id = "t1";
  tasks[1].id = "dup";
  tasks[1].name = "first";
  tasks[2].id = "dup";
  tasks[2].name = "second";
  const std::vector<AiTask>& view = tasks;
  EXPECT_EQ(find_task_by_id(view, "t1"), &tasks[0]);
  EXPECT_EQ(find_task_by_id(view, "dup")->name, "first");
  for (const char* other : {"T1", "t1 ", "", "t"}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(find_task_by_id(view, other), nullptr);
  }
  EXPECT_EQ(find_task_by_id(tasks, "dup"), &tasks[1]);
}

TEST_F(TaskStoreTest, LoadNormalisesTasksAndRewritesOnlyWhatChanged) {
  const std::int64_t before = store_test_now();
  const struct {
    const char* what;
    std::function<void(AiTask&)> stored;
    std::function<void(const AiTask&)> check;
    bool rewritten;
  } cases[] = {
      {"already normalised", [](AiTask&) {}, [](const AiTask& t) { EXPECT_EQ(t.next_run_at, 4102444800); }, false},
      {"both minute fields 0",
       [](AiTask& t) {
         t.interval_minutes = 0;
         t.schedule = s::Interval{0};
       },
       [](const AiTask& t) {
         EXPECT_EQ(t.interval_minutes, 1u);
         EXPECT_EQ(t.schedule, TaskSchedule(s::Interval{0}));
       },
       true},
      {"the older field wins",
       [](AiTask& t) {
         t.interval_minutes = 30;
         t.schedule = s::Interval{60};
       },
       [](const AiTask& t) { EXPECT_EQ(t.schedule, TaskSchedule(s::Interval{30})); }, true},
      {"a once task that ran",
       [](AiTask& t) {
         t.schedule = s::Once{1700000000, std::nullopt};
         t.last_run_at = 1700000001;
       },
       [](const AiTask& t) {
         EXPECT_FALSE(t.enabled);
         EXPECT_EQ(t.next_run_at, std::nullopt);
         EXPECT_EQ(t.interval_minutes, 0u);
       },
       true},
      {"a once task that never ran",
       [](AiTask& t) {
         t.schedule = s::Once{1700000000, std::nullopt};
         t.interval_minutes = 0;
       },
       [](const AiTask& t) {
         EXPECT_TRUE(t.enabled);
         EXPECT_EQ(t.next_run_at, 1700000000);
       },
       true},
      {"a cron text losing its blanks",
       [](AiTask& t) {
         t.schedule = s::Cron{" 0 0 9 * * * ", std::string("UTC")};
         t.interval_minutes = 0;
         t.last_run_at = 1700000000;  // 2023-11-14 22:13:20 UTC
       },
       [](const AiTask& t) {
         EXPECT_EQ(t.schedule, TaskSchedule(s::Cron{"0 0 9 * * *", std::string("UTC")}));
         EXPECT_EQ(t.next_run_at, 1700038800) << "from the last run, although a next run was set";
       },
       true},
      {"a five-field cron",
       [](AiTask& t) {
         t.schedule = s::Cron{"30 9 * * *", std::string("UTC")};
         t.interval_minutes = 0;
         t.last_run_at = 1700000000;
       },
       [](const AiTask& t) {
         EXPECT_EQ(t.schedule, TaskSchedule(s::Cron{"0 30 9 * * *", std::string("UTC")}));
         EXPECT_EQ(t.next_run_at, 1700040600);
       },
       true},
      {"run on create, never ran",
       [](AiTask& t) {
         t.next_run_at.reset();
         t.run_on_create = true;
       },
       [&](const AiTask& t) {
         ASSERT_TRUE(t.next_run_at);
         EXPECT_GE(*t.next_run_at, before);
         EXPECT_LE(*t.next_run_at, store_test_now());
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AiTask task = interval_task("t1");
    c.stored(task);
    const std::string text = ai_task_store_to_json(AiTaskStore{{task}});
    write_file(tasks_store_path(), text);
    const AiTaskStore loaded = load_task_store();
    ASSERT_EQ(loaded.tasks.size(), 1u);
    c.check(loaded.tasks[0]);
    if (c.rewritten) {
      EXPECT_EQ(read_file(tasks_store_path()), ai_task_store_to_json(loaded));
    } else {
      EXPECT_EQ(read_file(tasks_store_path()), text);
    }
  }
}

// The fields the loader's comparison looks at: every part of the schedule, its time zone
// included, the next run (present or absent), the id and the interval minutes; nothing else.
TEST_F(TaskStoreTest, ScheduleSnapshotsNoticeEveryScheduleFieldAndNothingElse) {
  EXPECT_TRUE(snapshot_task_schedules({}).empty());
  AiTask base = interval_task("t1");
  base.schedule = s::Daily{9, 30, std::string("UTC")};
  const struct {
    const char* what;
    std::function<void(AiTask&)> change;
    bool noticed;
  } cases[] = {
      {"only the time zone", [](AiTask& t) { std::get<s::Daily>(t.schedule).timezone = "Asia/Shanghai"; }, true},
      {"the time zone dropped", [](AiTask& t) { std::get<s::Daily>(t.schedule).timezone.reset(); }, true},
      {"another variant", [](AiTask& t) { t.schedule = s::Interval{30}; }, true},
      {"the minute", [](AiTask& t) { std::get<s::Daily>(t.schedule).minute = 31; }, true},
      {"only the next run", [](AiTask& t) { t.next_run_at = *t.next_run_at + 1; }, true},
      {"the next run absent", [](AiTask& t) { t.next_run_at.reset(); }, true},
      {"the interval minutes", [](AiTask& t) { t.interval_minutes = 31; }, true},
      {"the id", [](AiTask& t) { t.id = "t2"; }, true},
      {"the name and the prompt", [](AiTask& t) { t.name = t.prompt = "other"; }, false},
      {"enabled and the last run", [](AiTask& t) { t.enabled = false; t.last_run_at = 1; }, false},
  };
  const std::vector<AiTask> before{interval_task("t0"), base};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<AiTask> after = before;
    c.change(after[1]);
    const auto snapshots = snapshot_task_schedules(after);
    ASSERT_EQ(snapshots.size(), 2u);
    EXPECT_EQ(snapshots[0], snapshot_task_schedules(before)[0]);
    EXPECT_EQ(snapshots != snapshot_task_schedules(before), c.noticed);
  }
  // An empty store is never written back by a load, whatever its text looks like.
  write_file(tasks_store_path(), "{ \"tasks\" : [ ] }");
  EXPECT_TRUE(load_task_store().tasks.empty());
  EXPECT_EQ(read_file(tasks_store_path()), "{ \"tasks\" : [ ] }");
}

TEST_F(TaskStoreTest, FileFormKeepsOnlyTasksAndReadsTheArrayForm) {
  store_tasks({});
  EXPECT_EQ(read_file(tasks_store_path()), "{\n  \"tasks\": []\n}");

  const std::string task = record::to_text_compact(interval_task("t1"));
  write_file(tasks_store_path(), "{\"other\": 1, \"tasks\": [" + task + "]}\n");
  AiTaskStore store = load_task_store();
  ASSERT_EQ(store.tasks.size(), 1u);
  save_tasks(store);
  const std::string saved = read_file(tasks_store_path());
  EXPECT_EQ(saved.find("other"), std::string::npos);
  EXPECT_TRUE(saved.starts_with("{\n  \"tasks\": [\n    {\n      \"id\": \"t1\""));
  EXPECT_TRUE(saved.ends_with("\n  ]\n}"));

  write_file(tasks_store_path(), "[[" + task + "]]");
  EXPECT_EQ(load_task_store().tasks.size(), 1u);
}

TEST_F(TaskStoreTest, UnreadableFileIsCopiedAsideOnceAndNotRewritten) {
  const std::string broken = "{\"tasks\": [ {\"id\": ";
  write_file(tasks_store_path(), broken);
  EXPECT_TRUE(load_task_store().tasks.empty());
  EXPECT_EQ(read_file(tasks_store_path()), broken) << "a load leaves the file";
  const auto backup = tasks_store_path().string() + ".corrupt.bak";
  EXPECT_EQ(read_file(backup), broken);
  EXPECT_EQ(log_count("tasks.json.corrupt.bak"), 1u) << log_text();

  AiTaskStore store = load_task_store();
  ASSERT_TRUE(create_enabled_task(store, task_named("fresh")));
  EXPECT_EQ(read_file(backup), broken) << "the save keeps the copy";
  EXPECT_EQ(log_count("tasks.json.corrupt.bak"), 1u) << log_text();
}

TEST_F(TaskStoreTest, EnablePauseResumeAndRunNow) {
  AiTask paused = interval_task("paused");
  paused.paused = true;
  AiTask disabled = interval_task("disabled");
  disabled.enabled = false;
  disabled.next_run_at = 5;
  store_tasks({paused, disabled, interval_task("on")});
  AiTaskStore store = load_task_store();

  const std::int64_t before = store_test_now();
  EXPECT_TRUE(run_task_now(store, "paused"));
  EXPECT_FALSE(find_task_by_id(store.tasks, "paused")->paused);
  EXPECT_GE(*find_task_by_id(store.tasks, "paused")->next_run_at, before);
  EXPECT_FALSE(run_task_now(store, "disabled"));
  EXPECT_EQ(log_count("任务「task disabled」已停用，无法立即执行（请先开启）"), 1u) << log_text();
  EXPECT_FALSE(run_task_now(store, "nobody"));

  set_task_enabled(store, "disabled", true);
  EXPECT_EQ(find_task_by_id(store.tasks, "disabled")->next_run_at, 5) << "enabling keeps the next run";
  set_task_enabled(store, "on", false);
  EXPECT_LE(*find_task_by_id(store.tasks, "on")->next_run_at, store_test_now() + 30 * 60) << "from now";
  toggle_task_enabled(store, "on");
  EXPECT_TRUE(find_task_by_id(store.tasks, "on")->enabled);

  EXPECT_TRUE(pause_task(store, "on"));
  EXPECT_FALSE(pause_task(store, "nobody"));
  EXPECT_TRUE(resume_task(store, "on"));
  EXPECT_EQ(load_task_store(), store) << "every change was saved";
}

TEST_F(TaskStoreTest, UpdateKeepsStateAndRefusesAMissingReference) {
  AiTask once = interval_task("once");
  once.schedule = s::Once{4102444800, std::nullopt};
  once.interval_minutes = 0;
  once.last_run_at = 1700000000;
  once.paused = true;
  once.run_policy.approval_source = "desktop";
  store_tasks({once, interval_task("other")});
  AiTaskStore store;

  NewTaskSpec wanted = task_named("renamed");
  wanted.schedule = s::Once{4102444900, std::nullopt};
  wanted.interval_minutes = 99;
  ASSERT_TRUE(update_task(store, "once", wanted));
  const AiTask* updated = find_task_by_id(store.tasks, "once");
  ASSERT_NE(updated, nullptr);
  EXPECT_EQ(updated->name, "renamed");
  EXPECT_EQ(updated->last_run_at, std::nullopt) << "a once task may run again";
  EXPECT_EQ(updated->next_run_at, 4102444900);
  EXPECT_EQ(updated->interval_minutes, 0u);
  EXPECT_TRUE(updated->paused);
  EXPECT_EQ(updated->run_policy.approval_source, "desktop");

  const std::string saved = read_file(tasks_store_path());
  NewTaskSpec bad = task_named("bad");
  bad.depends_on = {"other", "ghost"};
  EXPECT_EQ(update_task(store, "other", bad).error().message, "任务「bad」引用了不存在的任务 ID: ghost");
  EXPECT_EQ(find_task_by_id(store.tasks, "other")->name, "task other");
  EXPECT_EQ(read_file(tasks_store_path()), saved);
  EXPECT_EQ(update_task(store, "ghost", wanted).error().message, "任务不存在");
}

TEST_F(TaskStoreTest, CreateValidatesAndTakesARefusedTaskOutAgain) {
  AiTaskStore store = load_task_store();
  NewTaskSpec cron = task_named("cron");
  cron.schedule = s::Cron{" 0 9 * * 1-5 ", std::string("Asia/Shanghai")};
  cron.interval_minutes = 7;
  const auto id = create_task(store, cron, false);
  ASSERT_TRUE(id) << id.error().message;
  EXPECT_EQ(id->size(), 36u);
  EXPECT_EQ((*id)[14], '4') << "a version-4 id";
  const AiTask& made = store.tasks.at(0);
  EXPECT_EQ(made.schedule, TaskSchedule(s::Cron{"0 0 9 * * 1-5", std::string("Asia/Shanghai")}));
  EXPECT_EQ(made.interval_minutes, 0u);
  EXPECT_FALSE(made.enabled);

  NewTaskSpec interval = task_named("every");
  interval.schedule = s::Interval{0};
  interval.run_on_create = true;
  EXPECT_EQ(create_enabled_task(store, interval).error().message, "schedule: interval 不能小于 5 分钟");
  EXPECT_EQ(store.tasks.size(), 1u) << "a refused schedule is never stored";
  interval.schedule = s::Interval{15};
  ASSERT_TRUE(create_enabled_task(store, interval));
  EXPECT_EQ(store.tasks.at(1).interval_minutes, 15u);
  EXPECT_TRUE(store.tasks.at(1).enabled);

  NewTaskSpec refused = task_named("refused");
  refused.on_failure = {"ghost"};
  EXPECT_EQ(create_task(store, refused, true).error().message, "任务「refused」引用了不存在的任务 ID: ghost");
  EXPECT_EQ(store.tasks.size(), 2u) << "the refused task is not kept";
  save_tasks(store);
  EXPECT_EQ(load_task_store().tasks.size(), 2u);
}

// A schedule the checks refuse is refused on create and on change, naming the field and the
// reason; the store file stays as it was. A warning (a short interval) lets it through.
TEST_F(TaskStoreTest, ASchedulesErrorRefusesCreateAndUpdate) {
  AiTaskStore store = load_task_store();
  const auto id = create_task(store, task_named("kept"), true);
  ASSERT_TRUE(id) << id.error().message;
  const std::string saved = read_file(tasks_store_path());
  const struct {
    TaskSchedule schedule;
    const char* error;
  } cases[] = {
      {s::Cron{"every monday", std::nullopt}, "schedule: cron 表达式无效: every monday"},
      {s::Cron{"61 * * * *", std::nullopt}, "schedule: cron 表达式无效: 61 * * * *"},
      {s::Daily{30, 0, std::nullopt}, "schedule: daily 的 hour 需 0-23、minute 需 0-59"},
      {s::Weekly{7, 9, 0, std::nullopt}, "schedule: weekly 的 weekday 需 0-6、hour 需 0-23、minute 需 0-59"},
      {s::Interval{0}, "schedule: interval 不能小于 5 分钟"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    NewTaskSpec wanted = task_named("bad");
    wanted.schedule = c.schedule;
    EXPECT_EQ(create_task(store, wanted, true).error().message, c.error);
    EXPECT_EQ(update_task(store, *id, wanted).error().message, c.error);
    EXPECT_EQ(read_file(tasks_store_path()), saved);
    ASSERT_EQ(store.tasks.size(), 1u);
  }
  NewTaskSpec zone = task_named("bad");
  zone.schedule = s::Daily{9, 0, std::string("Mars/Base")};
  const auto refused = create_task(store, zone, true);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("schedule: 时区无效: ")) << refused.error().message;
  EXPECT_EQ(read_file(tasks_store_path()), saved);

  NewTaskSpec often = task_named("often");
  often.schedule = s::Interval{5};
  EXPECT_TRUE(update_task(store, *id, often));
}

TEST_F(TaskStoreTest, DeleteRemovesTheFolderOfAPlainIdOnly) {
  store_tasks({interval_task("gone"), interval_task("../ai"), interval_task("kept")});
  write_file(base::data_dir() / "ai/tasks/gone/history.jsonl", "{}\n");
  AiTaskStore store;
  delete_task(store, "gone");
  delete_task(store, "../ai");
  EXPECT_FALSE(std::filesystem::exists(base::data_dir() / "ai/tasks/gone"));
  EXPECT_TRUE(std::filesystem::exists(tasks_store_path()));
  ASSERT_EQ(store.tasks.size(), 1u);
  EXPECT_EQ(load_task_store().tasks.at(0).id, "kept");
}

TaskResult store_test_result(std::int64_t at, std::string output) {
  TaskResult r;
  r.completed_at = at;
  r.output = std::move(output);
  r.success = true;
  r.duration_ms = 5;
  return r;
}

TEST_F(TaskStoreTest, RecordingKeepsTenResultsAndSchedulesTheNextRun) {
  std::vector<AiTask> tasks = {interval_task("t1", 10)};
  for (int i = 1; i <= 11; ++i)
    EXPECT_TRUE(record_task_run_result(tasks, "t1", store_test_result(1000 * i, "run " + std::to_string(i))));
  ASSERT_EQ(tasks[0].recent_results.size(), 10u);
  EXPECT_EQ(tasks[0].recent_results.front().output, "run 11");
  EXPECT_EQ(tasks[0].recent_results.back().output, "run 2") << "the oldest went";
  EXPECT_EQ(tasks[0].last_run_at, 11000);
  EXPECT_EQ(tasks[0].next_run_at, 11000 + 600);

  ASSERT_TRUE(note_preempted_task("t1"));
  record_task_run_result(tasks, "t1", store_test_result(20000, "cut short"));
  EXPECT_EQ(tasks[0].next_run_at, 20000) << "a pre-empted run is due again";

  AiTask once = interval_task("once");
  once.schedule = s::Once{1, std::nullopt};
  AiTask waiting = once;
  waiting.id = "waiting";
  tasks = {once, waiting};
  record_task_run_result(tasks, "once", store_test_result(30000, "done"));
  EXPECT_FALSE(tasks[0].enabled);
  EXPECT_EQ(tasks[0].next_run_at, std::nullopt);
  TaskResult approval = store_test_result(30000, "waiting");
  approval.waiting_approval = true;
  record_task_run_result(tasks, "waiting", approval);
  EXPECT_TRUE(tasks[1].enabled);
  EXPECT_EQ(tasks[1].next_run_at, std::nullopt);

  EXPECT_FALSE(record_task_run_result(tasks, "deleted", store_test_result(40000, "late")));
  const auto history = read_task_run_history("deleted", 5);
  ASSERT_EQ(history.size(), 1u) << "the line is written all the same";
  EXPECT_EQ(history[0].output, "late");
}

TEST_F(TaskStoreTest, HistoryIsTrimmedOnlyPastItsLimitAndReadsNewestFirst) {
  std::vector<AiTask> none;
  const auto path = *task_history_path("big");
  record_task_run_result(none, "big", store_test_result(2, "last"));
  const std::string appended = read_file(path);
  for (const std::size_t size : {std::size_t{4194304}, std::size_t{4194305}}) {
    SCOPED_TRACE(size);
    // Earlier lines so that the next append lands exactly on `size` bytes.
    std::string earlier;
    const std::size_t fill = size - appended.size();
    while (earlier.size() + 100 <= fill) earlier += std::string(99, '#') + "\n";
    earlier += std::string(fill - earlier.size() - 1, '#') + "\n";
    write_file(path, earlier);
    record_task_run_result(none, "big", store_test_result(2, "last"));
    const std::string text = read_file(path);
    if (size == 4194304) {
      EXPECT_EQ(text.size(), size) << "not trimmed";
    } else {
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1000);
      EXPECT_TRUE(text.ends_with("\n" + appended));
    }
  }

  write_file(*task_history_path("h"), record::to_text_compact(store_test_result(1, "a")) + "\nnot json\r\n" +
                                          record::to_text_compact(store_test_result(2, "b")) + "\r\n");
  const auto two = read_task_run_history("h", 5);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].output, "b");
  EXPECT_EQ(two[1].output, "a");
  EXPECT_EQ(read_task_run_history("h", 1).size(), 1u);
  EXPECT_TRUE(read_task_run_history("h", 0).empty());
  EXPECT_TRUE(read_task_run_history("../h", 5).empty());
}

// The secret guard's text redaction, standing in for the vault's: the word "hunter2" is a secret.
std::string store_test_mask(std::string_view text) {
  std::string out(text);
  for (auto at = out.find("hunter2"); at != std::string::npos; at = out.find("hunter2")) out.replace(at, 7, "****");
  return out;
}

TEST_F(TaskStoreTest, SavedResultsAreRedactedInTheFileAndHistoryOnly) {
  log::install_secret_guard_hooks({.redact_secrets_in_text = store_test_mask, .scan_shell_command_secrets = {}});
  AiTask task = interval_task("t1");
  TaskResult result = store_test_result(1, R"({"note":"pw hunter2"})");
  result.error = "failed with hunter2";
  task.recent_results = {result};
  AiTaskStore store{{task}};
  save_tasks(store);
  record_task_run_result(store.tasks, "t1", result);
  log::reset_secret_guard_hooks();
  EXPECT_EQ(store.tasks[0].recent_results[0], result) << "memory keeps the texts";
  EXPECT_EQ(read_file(tasks_store_path()).find("hunter2"), std::string::npos);
  EXPECT_NE(read_file(tasks_store_path()).find(R"({\"note\":\"pw ****\"})"), std::string::npos);
  EXPECT_NE(read_file(tasks_store_path()).find("failed with ****"), std::string::npos);
  EXPECT_EQ(read_file(*task_history_path("t1")).find("hunter2"), std::string::npos);
}

// Two processes editing one store, each from a copy it loaded once at the start: every edit of
// both survives.
TEST_F(TaskStoreTest, TwoProcessesEditingOneStoreLoseNoEdit) {
  constexpr int kRounds = 20;
  std::vector<AiTask> tasks;
  for (int i = 0; i < kRounds; ++i) {
    tasks.push_back(interval_task("paused-" + std::to_string(i)));
    tasks.push_back(interval_task("updated-" + std::to_string(i)));
  }
  store_tasks(tasks);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    AiTaskStore stale = load_task_store();
    bool ok = true;
    for (int i = 0; i < kRounds; ++i) ok = pause_task(stale, "paused-" + std::to_string(i)) && ok;
    ::_exit(ok ? 0 : 1);
  }
  AiTaskStore stale = load_task_store();
  for (int i = 0; i < kRounds; ++i)
    EXPECT_TRUE(update_task(stale, "updated-" + std::to_string(i), task_named("new name")));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (const auto& task : load_task_store().tasks) {
    SCOPED_TRACE(task.id);
    if (task.id.starts_with("paused-")) {
      EXPECT_TRUE(task.paused);
    }
    if (task.id.starts_with("updated-")) {
      EXPECT_EQ(task.name, "new name");
    }
  }
}

}  // namespace
}  // namespace zelt::tasks
