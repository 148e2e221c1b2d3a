// Health-check passes with an injected clock over a real task store on disk, against a scripted
// HTTP server on loopback.
#include "ai/task_workers/health_check_worker.hpp"

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ai/task_workers/held_response_testing.hpp"
#include "ai/tasks/task_events.hpp"
#include "ai/tasks/task_lock_files.hpp"
#include "ai/tasks/task_store_testing.hpp"
#include "base/http/testing/closed_port.hpp"
#include "base/http/testing/scripted_http_server.hpp"

namespace zelt::task_workers {
namespace {

namespace fs = std::filesystem;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;

constexpr std::int64_t kHealthPassStart = 1'700'000'000;

class HealthPassTest : public tasks::testing::TaskStoreTest {
 protected:
  void SetUp() override {
    TaskStoreTest::SetUp();
    (void)tasks::drain_task_events();  // events an earlier test left in this process's queue
  }
  static tasks::task_trigger::HealthCheck health_trigger(std::string url) {
    tasks::task_trigger::HealthCheck check;
    check.url = std::move(url);
    return check;
  }
  static tasks::AiTask health_task(std::string id, std::vector<tasks::task_trigger::HealthCheck> checks) {
    tasks::AiTask task = interval_task(std::move(id));
    for (auto& c : checks) task.triggers.push_back(std::move(c));
    return task;
  }
  static tasks::HealthCheckView stored_check(const std::string& url) {
    for (const tasks::HealthCheckView& v : load_health_checks().checks)
      if (v.url == url) return v;
    ADD_FAILURE() << "no view " << url;
    return {};
  }
  // The health-check events of this process's queue (each is also in the file).
  static std::vector<tasks::task_trigger::HealthCheck> health_events() {
    std::vector<tasks::task_trigger::HealthCheck> events;
    for (const tasks::TaskEvent& e : tasks::drain_task_events())
      if (const auto* h = std::get_if<tasks::task_trigger::HealthCheck>(&e)) events.push_back(*h);
    return events;
  }
  static HealthTickSummary health_counts(std::uint64_t checked, std::uint64_t ok, std::uint64_t failed,
                                         std::uint64_t fired) {
    return HealthTickSummary{checked, ok, failed, fired};
  }
  static void answer(ScriptedHttpServer& server, int status, int times) {
    for (int i = 0; i < times; ++i) server.push(ScriptedResponse::text(status, "body"));
  }
};

// Threshold 3 on an address that is always down: the third failure fires, later ones only once
// the cooldown has passed since the firing.
TEST_F(HealthPassTest, ThresholdAndCooldown) {
  ScriptedHttpServer server;
  answer(server, 503, 8);
  auto check = health_trigger(server.url("/health"));
  check.failure_threshold = 3;
  check.interval_secs = 60;
  check.cooldown_secs = 150;
  store_tasks({health_task("a", {check})});
  const std::uint64_t fired[] = {0, 0, 1, 0, 0, 1, 0, 0};
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(run_health_checks(kHealthPassStart + 60 * i), health_counts(1, 0, 1, fired[i]));
  }
  const tasks::HealthCheckView view = stored_check(server.url("/health"));
  EXPECT_EQ(view.consecutive_failures, 8u);
  EXPECT_EQ(view.last_status, 503);
  EXPECT_EQ(view.last_error, "HTTP 503");
  EXPECT_EQ(view.last_fired_at, kHealthPassStart + 300);
  // Two firings; the log may fold the second, identical line into a repeat note.
  EXPECT_GE(log_count("[ai.tasks] 健康检查触发 1 个任务（checked 1 / failed 1）"), 1u) << log_text();
  const auto events = health_events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].url, server.url("/health"));
  EXPECT_EQ(events[0].ok, false);
  EXPECT_EQ(events[0].status, 503);
  EXPECT_EQ(events[0].error, "HTTP 503");
  EXPECT_EQ(events[0].failure_threshold, 3u);
  EXPECT_EQ(events[0].cooldown_secs, 150u);

  // A healthy answer starts the count again.
  server.push(ScriptedResponse::text(200, "ok"));
  EXPECT_EQ(run_health_checks(kHealthPassStart + 480), health_counts(1, 1, 0, 0));
  EXPECT_EQ(stored_check(server.url("/health")).consecutive_failures, 0u);
  EXPECT_EQ(stored_check(server.url("/health")).last_fired_at, kHealthPassStart + 300);
}

TEST_F(HealthPassTest, TheLimitsOfTheTriggerValues) {
  ScriptedHttpServer server;
  const struct {
    const char* name;
    std::uint32_t threshold;
    std::uint64_t timeout;
    std::uint64_t interval;
    std::uint32_t limited_threshold;
    std::uint64_t limited_timeout;
    std::uint64_t limited_interval;
  } cases[] = {{"zero", 0, 0, 0, 1, 1, 5}, {"large", 500, 300, 100000, 100, 60, 86400}, {"within", 7, 9, 11, 7, 9, 11}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto check = health_trigger(server.url("/"));
    check.failure_threshold = row.threshold;
    check.timeout_secs = row.timeout;
    check.interval_secs = row.interval;
    check.cooldown_secs = 100000;
    const auto configured = configured_health_checks({health_task("a", {check})});
    ASSERT_EQ(configured.size(), 1u);
    EXPECT_EQ(configured[0].failure_threshold, row.limited_threshold);
    EXPECT_EQ(configured[0].timeout_secs, row.limited_timeout);
    EXPECT_EQ(configured[0].interval_secs, row.limited_interval);
    EXPECT_EQ(configured[0].cooldown_secs, 86400u);
  }

  // Threshold 0 fires at the first failure; a time-out of 0 waits one second for a silent server.
  const auto silent = testing::held_response(200, "late");
  server.push(silent.response);
  auto check = health_trigger(server.url("/silent"));
  check.failure_threshold = 0;
  check.timeout_secs = 0;
  store_tasks({health_task("a", {check})});
  EXPECT_EQ(run_health_checks(kHealthPassStart), health_counts(1, 0, 1, 1));
  silent.gate->open();
  const auto view = stored_check(server.url("/silent"));
  EXPECT_FALSE(view.last_status);
  ASSERT_TRUE(view.last_error);
  EXPECT_TRUE(view.last_error->starts_with("request timed out")) << *view.last_error;
}

TEST_F(HealthPassTest, ExpectedStatusesAddressesAndTasks) {
  ScriptedHttpServer server;
  const std::uint16_t closed = http::testing::closed_loopback_port();
  auto not_found = health_trigger(server.url("/gone"));
  not_found.expected_status = 404;
  auto trimmed = health_trigger("  " + server.url("/trimmed") + " ");
  trimmed.failure_threshold = 1;
  auto scheme = health_trigger("HTTPS://127.0.0.1/");
  scheme.failure_threshold = 1;
  scheme.interval_secs = 5;
  auto refused = health_trigger("http://127.0.0.1:" + std::to_string(closed) + "/");
  auto shared_second = health_trigger(server.url("/gone"));  // the same address in another task: ignored
  shared_second.interval_secs = 5;
  auto event_copy = health_trigger(server.url("/copy"));
  event_copy.ok = false;
  tasks::AiTask paused = health_task("paused", {health_trigger(server.url("/paused"))});
  paused.paused = true;
  store_tasks({health_task("a", {not_found, trimmed, scheme, refused, event_copy}), health_task("b", {shared_second}),
               paused});
  // Requests go in address order: /gone, /trimmed.
  server.push(ScriptedResponse::text(404, "nope"));
  server.push(ScriptedResponse::text(200, "fine"));
  EXPECT_EQ(run_health_checks(kHealthPassStart), health_counts(4, 2, 2, 1));
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[0].target, "/gone");
  EXPECT_EQ(server.requests()[1].target, "/trimmed");
  EXPECT_EQ(stored_check(server.url("/gone")).last_ok, true);
  EXPECT_EQ(stored_check("HTTPS://127.0.0.1/").last_error, "URL 需以 http:// 或 https:// 开头");
  const auto refused_view = stored_check(refused.url);
  EXPECT_EQ(refused_view.last_ok, false);
  EXPECT_EQ(refused_view.consecutive_failures, 1u) << "below the default threshold of 2";
  EXPECT_EQ(list_health_checks().size(), 4u);
  const auto events = health_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].url, "HTTPS://127.0.0.1/");
  EXPECT_EQ(events[0].status, std::nullopt);

  // A 200 where 404 is expected is a failure; the address keeps the first task's interval.
  server.push(ScriptedResponse::text(200, "back"));
  server.push(ScriptedResponse::text(200, "fine"));
  EXPECT_EQ(run_health_checks(kHealthPassStart + 120), health_counts(4, 1, 3, 1)) << "the refused address fires";
  EXPECT_EQ(stored_check(server.url("/gone")).last_error, "HTTP 200");
  EXPECT_EQ(stored_check(server.url("/gone")).next_run_at, kHealthPassStart + 240);

  // Pausing the task removes its addresses at the next pass.
  tasks::AiTask a = health_task("a", {not_found});
  a.paused = true;
  store_tasks({a, health_task("b", {shared_second})});
  server.push(ScriptedResponse::text(204, ""));
  EXPECT_EQ(run_health_checks(kHealthPassStart + 240), health_counts(1, 1, 0, 0)) << "task b expects any success";
  ASSERT_EQ(list_health_checks().size(), 1u);
  EXPECT_EQ(list_health_checks()[0].next_run_at, kHealthPassStart + 245) << "task b's own interval now";
}

// When the step after the requests cannot take the task-store lock nothing is saved and no event
// is raised; the counts still come back.
TEST_F(HealthPassTest, NoEventWithoutTheUpdate) {
  ScriptedHttpServer server;
  const auto down = testing::held_response(503, "down");
  server.push(down.response);
  auto check = health_trigger(server.url("/"));
  check.failure_threshold = 1;
  store_tasks({health_task("a", {check})});
  const fs::path lock = tasks::ai_lock_file_path(tasks::kTasksStoreLockFile);
  std::thread swap([&] {
    if (server.wait_for_requests(1, std::chrono::seconds(30))) {
      fs::remove(lock);
      fs::create_directory(lock);
    }
    down.gate->open();
  });
  const HealthTickSummary summary = run_health_checks(kHealthPassStart);
  swap.join();
  fs::remove(lock);
  EXPECT_EQ(summary, health_counts(1, 0, 0, 0));
  EXPECT_EQ(stored_check(server.url("/")).last_run_at, std::nullopt);
  EXPECT_TRUE(health_events().empty());
  EXPECT_EQ(log_count("健康检查触发"), 0u);
}

TEST_F(HealthPassTest, AHeldHealthLockMakesAnEmptyPass) {
  store_tasks({health_task("a", {health_trigger("http://127.0.0.1:9/")})});
  auto held = tasks::try_lock_health();
  ASSERT_TRUE(held && *held);
  EXPECT_EQ(run_health_checks(kHealthPassStart), health_counts(0, 0, 0, 0));
  EXPECT_FALSE(fs::exists(health_checks_path()));
}

}  // namespace
}  // namespace zelt::task_workers
