#include "agent/server/hook_api/hook_jobs.hpp"

#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config_store/config_store.hpp"
#include "ai/tasks/task_budget_usage.hpp"

namespace zelt::hook_api {
namespace {

using nlohmann::json;
using scheduled_task::TaskRunInputs;
using scheduled_task::TaskRunOutcome;
using namespace std::chrono_literals;

TaskRunOutcome hook_jobs_outcome(bool success, std::string output, std::optional<std::string> error = std::nullopt) {
  TaskRunOutcome outcome;
  outcome.success = success;
  outcome.output = std::move(output);
  outcome.error = std::move(error);
  outcome.duration_ms = 1250;
  outcome.tools_used = {"read_file"};
  outcome.tools_rejected = {"shell"};
  return outcome;
}

// The job table with a clock the test moves, threads that start only when the test says so, and
// a run body that answers the outcome the test sets (and can look at the job while it runs).
class HookJobRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test's clock lies ten hours after the previous one's, so pruning at its start empties
    // the process-wide table of what earlier tests left.
    static int serial = 0;
    clock = HookClock::time_point{} + std::chrono::hours(10'000 + 10 * ++serial);
    prune_hook_jobs(clock);
    config.automation_hook.enabled = true;
    save();
    waits.now = [this] { return clock; };
    waits.start_thread = [this](std::function<void()> body) -> std::expected<void, std::string> {
      if (refuse_threads) return std::unexpected(std::string("Resource temporarily unavailable"));
      threads.push_back(std::move(body));
      return {};
    };
    waits.run = [this](const TaskRunInputs& inputs, const base::CancelFlag& cancel) {
      runs.push_back(inputs);
      if (during_run) during_run(inputs, cancel);
      return next;
    };
  }
  void save() { ASSERT_TRUE(config_store::save_ai_config(config)); }

  // Runs the bodies of the threads started so far, on this thread, in order.
  void start_threads() {
    auto started = std::move(threads);
    threads.clear();
    for (auto& body : started) body();
  }
  static HookRunRequest request(std::string prompt = "检查夜间构建并汇报失败的测试") {
    HookRunRequest r;
    r.prompt = std::move(prompt);
    return r;
  }
  json view(const std::string& id) const {
    const auto v = hook_job_view(id, clock);
    return v ? *v : json("(no job)");
  }
  std::string start(const HookRunRequest& r = request()) {
    auto id = start_hook_job(r, HookCaller::Credentialed, waits);
    EXPECT_TRUE(id) << (id ? "" : id.error());
    return id ? *id : std::string();
  }

  config::AiConfig config;
  HookClock::time_point clock;
  HookRunWaits waits;
  bool refuse_threads = false;
  std::vector<std::function<void()>> threads;
  std::vector<TaskRunInputs> runs;
  std::function<void(const TaskRunInputs&, const base::CancelFlag&)> during_run;
  TaskRunOutcome next = hook_jobs_outcome(true, "## 构建报告\n- 全部通过");
};

TEST_F(HookJobRuns, ABackgroundJobGoesFromPendingToItsOutcome) {
  const struct {
    const char* name;
    TaskRunOutcome outcome;
    bool throws;
    json tail;  // the members after the five of every view
  } cases[] = {
      {"success", hook_jobs_outcome(true, "全部通过"), false,
       {{"status", "done"}, {"success", true}, {"output", "全部通过"}, {"duration_ms", 1250},
        {"tools_used", {"read_file"}}, {"tools_rejected", {"shell"}}}},
      {"failure", hook_jobs_outcome(false, "模型不可用", "provider error"), false,
       {{"status", "failed"}, {"success", false}, {"output", "模型不可用"}, {"duration_ms", 1250},
        {"tools_used", {"read_file"}}, {"tools_rejected", {"shell"}}, {"error", "provider error"}}},
      {"a run that throws", {}, true, {{"status", "error"}, {"error", "store exploded"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    next = c.outcome;
    HookRunRequest r = request();
    r.name = "   ";
    const std::string id = start(r);
    ASSERT_TRUE(id.starts_with("hook-")) << id;
    EXPECT_EQ(id.size(), 5u + 36u);
    EXPECT_EQ(id[5 + 14], '4');  // a version-4 UUID
    EXPECT_EQ(view(id), (json{{"job_id", id},
                              {"name", "Hook " + id},
                              {"status", "pending"},
                              {"progress", "🧠 排队中…"},
                              {"age_secs", 0}}));
    json seen_running;
    during_run = [&](const TaskRunInputs& inputs, const base::CancelFlag&) {
      seen_running = view(id);
      EXPECT_EQ(inputs.trigger, "hook_api");
      EXPECT_EQ(inputs.task.id, id);
      if (c.throws) throw std::runtime_error("store exploded");
    };
    start_threads();
    EXPECT_EQ(seen_running.value("status", ""), "running");
    EXPECT_EQ(seen_running.value("progress", ""), "🔄 执行中…");
    json expected = {{"job_id", id}, {"name", "Hook " + id}, {"progress", c.throws ? json("🔄 执行中…") : json(nullptr)},
                     {"age_secs", 0}};
    expected.update(c.tail);
    EXPECT_EQ(view(id), expected);
  }
}

TEST_F(HookJobRuns, AbortBeforeTheWorkerStartsEndsTheJobWithoutARun) {
  const std::string id = start();
  EXPECT_TRUE(abort_hook_job(id));
  EXPECT_EQ(view(id).value("status", ""), "pending");
  EXPECT_EQ(view(id).value("progress", ""), "⏹ 正在取消…");
  start_threads();
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(view(id).value("status", ""), "error");
  EXPECT_EQ(view(id).value("error", ""), "已取消");
  EXPECT_EQ(view(id).value("progress", ""), "🔄 执行中…");
  // Aborting again, or a finished job, succeeds and changes nothing visible.
  EXPECT_TRUE(abort_hook_job(id));
  EXPECT_EQ(view(id).value("progress", ""), "🔄 执行中…");
  const std::string done = start();
  start_threads();
  EXPECT_TRUE(abort_hook_job(done));
  EXPECT_EQ(view(done).value("status", ""), "done");
  EXPECT_TRUE(view(done)["progress"].is_null());

  EXPECT_EQ(abort_hook_job("hook-00000000-0000-4000-8000-000000000000").error(), "job 不存在或已过期");
  EXPECT_EQ(hook_job_view("hook-unknown", clock), std::nullopt);
}

TEST_F(HookJobRuns, AnAbortWhileTheWorkerRunsReachesTheRunThroughItsFlag) {
  // The worker runs on a thread of its own and is held on a gate until the test has looked.
  const struct {
    const char* name;
    bool run_succeeds_anyway;
    const char* status;
    json progress;
  } cases[] = {
      {"the run stops", false, "error", "⏹ 已取消"},
      {"the run had already succeeded", true, "done", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::promise<void> entered;
    std::promise<void> gate;
    auto opened = gate.get_future().share();
    bool flag_seen = false;
    during_run = [&](const TaskRunInputs&, const base::CancelFlag& cancel) {
      entered.set_value();
      opened.wait();
      flag_seen = base::is_cancelled(cancel);
    };
    next = c.run_succeeds_anyway ? hook_jobs_outcome(true, "完成") : hook_jobs_outcome(false, "任务已取消", "cancelled");
    const std::string id = start();
    ASSERT_EQ(threads.size(), 1u);
    std::thread worker(std::move(threads.front()));
    threads.clear();
    entered.get_future().wait();
    EXPECT_EQ(view(id).value("status", ""), "running");
    EXPECT_TRUE(abort_hook_job(id));
    EXPECT_EQ(view(id).value("progress", ""), "⏹ 正在取消…");
    gate.set_value();
    worker.join();
    EXPECT_TRUE(flag_seen);
    EXPECT_EQ(view(id).value("status", ""), c.status);
    EXPECT_EQ(view(id)["progress"], c.progress);
    if (std::string(c.status) == "error") {
      EXPECT_EQ(view(id).value("error", ""), "已取消");
    }
  }
}

TEST_F(HookJobRuns, AWaitingRunWaitsWithinThirtyToThreeHundredSecondsAndRecordsItsOutcome) {
  const struct {
    std::uint32_t timeout_secs;
    std::chrono::seconds wait;
    std::uint32_t task_timeout;
  } cases[] = {{10, 30s, 30}, {30, 30s, 30}, {120, 120s, 120}, {300, 300s, 300}, {1000, 300s, 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timeout_secs);
    runs.clear();
    std::optional<std::chrono::seconds> waited;
    waits.wait_outcome = [&](HookOutcomeChannel& outcomes, std::chrono::seconds limit) -> std::optional<TaskRunOutcome> {
      waited = limit;
      EXPECT_EQ(runs.size(), 0u);
      start_threads();
      auto got = outcomes.try_receive();
      if (!got) return std::nullopt;
      return std::move(*got);
    };
    HookRunRequest r = request();
    r.timeout_secs = c.timeout_secs;
    r.wait = true;
    const auto outcome = run_hook_sync(r, HookCaller::Credentialed, waits);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->output, next.output);
    EXPECT_EQ(waited, c.wait);
    ASSERT_EQ(runs.size(), 1u);
    const std::string id = runs[0].task.id;
    EXPECT_TRUE(id.starts_with("hook-sync-")) << id;
    EXPECT_EQ(runs[0].task.timeout_secs, c.task_timeout);
    EXPECT_EQ(view(id).value("status", ""), "done");
    EXPECT_TRUE(view(id)["progress"].is_null());
  }
}

TEST_F(HookJobRuns, AnExpiredWaitCancelsTheRunAndDropsItsLateOutcome) {
  // First the run ends just after the wait gave up: its outcome is in the channel, unread. Then a
  // worker starts only after the wait gave up: it finds the flag set and does not run.
  for (const bool ran_during_wait : {true, false}) {
    SCOPED_TRACE(ran_during_wait);
    runs.clear();
    waits.wait_outcome = [&](HookOutcomeChannel&, std::chrono::seconds) -> std::optional<TaskRunOutcome> {
      if (ran_during_wait) start_threads();
      return std::nullopt;
    };
    HookRunRequest r = request();
    r.wait = true;
    r.timeout_secs = ran_during_wait ? 45 : 5;
    const std::size_t before = hook_job_count();
    const auto outcome = run_hook_sync(r, HookCaller::Credentialed, waits);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), ran_during_wait ? "同步等待超时（45s）" : "同步等待超时（30s）");
    EXPECT_EQ(hook_job_count(), before + 1);
    if (ran_during_wait) {
      ASSERT_EQ(runs.size(), 1u);
      const std::string id = runs[0].task.id;
      EXPECT_EQ(view(id), (json{{"job_id", id},
                                {"name", "Hook " + id},
                                {"status", "error"},
                                {"error", "同步等待超时（45s）"},
                                {"progress", "⏹ 已取消（超时）"},
                                {"age_secs", 0}}));
    } else {
      start_threads();
      EXPECT_TRUE(runs.empty());
    }
  }
}

TEST_F(HookJobRuns, BlankPromptsDisabledHooksAndRefusedThreadsRegisterNothing) {
  HookRunRequest blank = request(" \t\n ");
  HookRunRequest fine = request();
  const std::size_t before = hook_job_count();
  for (const bool wait : {false, true}) {
    SCOPED_TRACE(wait);
    const auto run = [&](const HookRunRequest& r) -> std::string {
      if (wait) {
        const auto o = run_hook_sync(r, HookCaller::Credentialed, waits);
        return o ? "(ran)" : o.error();
      }
      const auto id = start_hook_job(r, HookCaller::Credentialed, waits);
      return id ? "(started)" : id.error();
    };
    EXPECT_EQ(run(blank), "prompt 不能为空");
    config.automation_hook.enabled = false;
    save();
    EXPECT_EQ(run(fine), wait ? "automation_hook 未启用" : "automation_hook 未启用（配置 automation_hook.enabled）");
    config.automation_hook.enabled = true;
    save();
    refuse_threads = true;
    EXPECT_EQ(run(fine), "Resource temporarily unavailable");
    refuse_threads = false;
    EXPECT_TRUE(threads.empty());
    EXPECT_EQ(hook_job_count(), before);
  }
}

TEST_F(HookJobRuns, JobsExpireAfterAnHourAtTheNextRunThatPassesItsChecks) {
  const std::string old = start();
  clock += 59min;
  const std::string younger = start();
  EXPECT_EQ(view(old).value("status", ""), "pending");
  clock += 1min;
  // Sixty minutes old, but nothing has pruned yet; a refused run does not prune either.
  EXPECT_EQ(view(old).value("age_secs", 0), 3600);
  EXPECT_FALSE(start_hook_job(request("   "), HookCaller::Credentialed, waits));
  EXPECT_EQ(view(old).value("status", ""), "pending");
  const std::string newest = start();
  EXPECT_EQ(hook_job_view(old, clock), std::nullopt);
  EXPECT_EQ(abort_hook_job(old).error(), "job 不存在或已过期");
  EXPECT_EQ(view(younger).value("age_secs", 0), 60);
  EXPECT_EQ(view(newest).value("age_secs", 1), 0);
}

TEST_F(HookJobRuns, AgeCountsWholeSeconds) {
  const std::string id = start();
  clock += 1500ms;
  EXPECT_EQ(view(id).value("age_secs", 0), 1);
}

TEST_F(HookJobRuns, AJobRemovedMeanwhileStillRunsWithoutComingBack) {
  HookAsyncJob job{"hook-gone", hook_task_from_request(request(), "hook-gone", {}, HookCaller::Credentialed), config,
                   base::make_cancel_flag()};
  const std::size_t before = hook_job_count();
  run_hook_async_job(job, waits);
  EXPECT_EQ(runs.size(), 1u);
  EXPECT_EQ(hook_job_count(), before);
}

TEST_F(HookJobRuns, AWaitingRunsThreadStopsAtTheBudgetOrAnEarlyCancelWithoutTheModel) {
  // The real task runner: no model is configured, so a run that got past its gates would fail
  // with another text.
  std::vector<tasks::NotificationRequest> queued;
  tasks::install_notification_enqueue([&](const tasks::NotificationRequest& r) -> Result<std::string> {
    queued.push_back(r);
    return std::string("entry-") + std::to_string(queued.size());
  });
  HookRunRequest r = request();
  r.notify = {tasks::NotifyChannel::Telegram};
  r.notify_target = "42";
  tasks::AiTask task = hook_task_from_request(r, "hook-budget-" + std::to_string(clock.time_since_epoch().count()),
                                              {}, HookCaller::Credentialed);
  task.budget.max_cost_usd = 1.0;
  tasks::BudgetState spent = tasks::load_budget_state(task.id);
  spent.cost_usd = 2.0;
  tasks::save_budget_state(task.id, spent);

  const struct {
    const char* name;
    bool cancelled;
    const char* error;
    std::size_t alerts;
  } cases[] = {{"a spent budget", false, "budget exhausted", 1}, {"cancelled before it began", true, "已取消", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    queued.clear();
    auto outcomes = std::make_shared<HookOutcomeChannel>();
    const base::CancelFlag cancel = base::make_cancel_flag();
    cancel->store(c.cancelled);
    run_hook_sync_job(HookSyncJob{task, config, cancel, outcomes});
    auto outcome = outcomes->try_receive();
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->success);
    EXPECT_EQ(outcome->error, c.error);
    EXPECT_EQ(queued.size(), c.alerts);
    // One outcome, then the channel is closed.
    EXPECT_EQ(outcomes->try_receive().error(), base::ReceiveError::Closed);
  }
  tasks::install_notification_enqueue({});
}

TEST(HookTask, TheRequestBecomesAnUnstoredTaskOfTheHook) {
  HookRunRequest r;
  r.prompt = "  汇报磁盘用量  ";
  r.name = "  磁盘巡检 ";
  r.agent_id = "ops";
  r.notify = {tasks::NotifyChannel::Telegram};
  r.notify_target = "12345";
  r.workflow_id = "wf-1";
  r.timeout_secs = 5;
  r.max_retries = 0;
  const tasks::AiTask task = hook_task_from_request(r, "hook-abc", {}, HookCaller::Credentialed);
  EXPECT_EQ(task.id, "hook-abc");
  EXPECT_EQ(task.name, "磁盘巡检");
  EXPECT_EQ(task.agent_id, "ops");
  EXPECT_EQ(task.prompt, "  汇报磁盘用量  ");
  EXPECT_EQ(task.notify, r.notify);
  EXPECT_EQ(task.notify_target, "12345");
  EXPECT_EQ(task.workflow_id, "wf-1");
  EXPECT_EQ(task.timeout_secs, 30u);
  EXPECT_EQ(task.max_retries, 1u);
  EXPECT_EQ(task.automation_source, "hook_api");
  EXPECT_EQ(task.schedule, tasks::TaskSchedule(tasks::task_schedule::Interval{60}));
  EXPECT_EQ(task.interval_minutes, 0u);
  EXPECT_TRUE(task.enabled);
  EXPECT_TRUE(task.preemptible);
  EXPECT_EQ(task.priority, tasks::TaskPriority::Normal);
  EXPECT_EQ(task.catch_up, tasks::CatchUpPolicy::Skip);
  EXPECT_EQ(task.max_runtime_secs, 0u);
  EXPECT_TRUE(task.recent_results.empty());
  EXPECT_EQ(task.last_run_at, std::nullopt);
  EXPECT_EQ(task.next_run_at, std::nullopt);
  EXPECT_TRUE(tasks::budget_without_limits(task.budget));
}

TEST(HookTask, OnlyACredentialLetsTheRequestAllowEveryTool) {
  tasks::TaskRunPolicy all;
  all.auto_approve = tasks::TaskAutoApproveMode::All;
  all.allow_all_tools = true;
  tasks::TaskRunPolicy given;
  given.tool_denylist = {"shell"};
  given.queue_high_risk = true;
  given.approval_source = "telegram:1";
  tasks::TaskRunPolicy wide = given;
  wide.auto_approve = tasks::TaskAutoApproveMode::All;
  wide.allow_all_tools = true;
  const struct {
    const char* name;
    HookCaller caller;
    std::optional<bool> allow_all;
    bool default_allow_all;
    tasks::TaskRunPolicy policy;
    tasks::TaskRunPolicy expected;
  } cases[] = {
      {"the default widens a credentialed run", HookCaller::Credentialed, std::nullopt, true, given, all},
      {"the request widens a credentialed run", HookCaller::Credentialed, true, false, given, all},
      {"the request narrows the default", HookCaller::Credentialed, false, true, given, given},
      {"without either the request's policy", HookCaller::Credentialed, std::nullopt, false, given, given},
      {"a credentialed policy of its own", HookCaller::Credentialed, std::nullopt, false, wide, wide},
      {"a loopback caller cannot widen", HookCaller::LoopbackOnly, true, false, given, given},
      {"a loopback caller's own wide policy is narrowed", HookCaller::LoopbackOnly, std::nullopt, false, wide, given},
      {"a loopback caller gets the default", HookCaller::LoopbackOnly, std::nullopt, true, given, all},
      {"a loopback caller may narrow", HookCaller::LoopbackOnly, false, true, given, given},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HookRunRequest r;
    r.prompt = "p";
    r.allow_all_tools = c.allow_all;
    r.run_policy = c.policy;
    config::AutomationHookSettings settings;
    settings.default_allow_all_tools = c.default_allow_all;
    EXPECT_EQ(hook_task_from_request(r, "hook-x", settings, c.caller).run_policy, c.expected);
  }
}

}  // namespace
}  // namespace zelt::hook_api
