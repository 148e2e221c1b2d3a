// The watch and health-check workers of `zelt-agent serve` through the real binary: a task whose
// watch runs a failing command and whose health check asks a loopback server that answers 503.
// The test holds the scheduler's lock, so that the events the workers record stay in the event
// file instead of being taken by the server's scheduler.
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/file_lock.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/harness.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

namespace fs = std::filesystem;

// The key under which a watch trigger holds its watch (fixed by the stored form).
constexpr const char* kTaskWatchDefinitionKey = "s" "pec";

class ServeWatches : public Serve {
 protected:
  fs::path tasks_dir() const { return data_dir() / "ai" / "tasks"; }
  nlohmann::json state(const char* file) const {
    return nlohmann::json::parse(read_all(tasks_dir() / file), nullptr, false);
  }
  // The events of the event file, one parsed line each.
  std::vector<nlohmann::json> events() const {
    std::vector<nlohmann::json> out;
    std::istringstream lines(read_all(tasks_dir() / "triggers.jsonl"));
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) out.push_back(nlohmann::json::parse(line, nullptr, false));
    return out;
  }
  bool has_event(const std::string& kind) const {
    for (const auto& e : events())
      if (e.is_object() && e.value("kind", "") == kind) return true;
    return false;
  }

  void store_task(const std::string& health_url) {
    const nlohmann::json watch = {{"probe", {{"kind", "shell"}, {"command", "echo failing; exit 7"}}},
                                  {"interval_secs", 5}};
    const nlohmann::json task = {
        {"id", "watched"},
        {"name", "watched service"},
        {"agent_id", "assistant"},
        {"prompt", "look at the service"},
        {"interval_minutes", 60},
        {"next_run_at", 4102444800},
        {"enabled", true},
        {"triggers",
         {{{"kind", "watch"}, {"id", "svc"}, {kTaskWatchDefinitionKey, watch}},
          {{"kind", "health_check"}, {"url", health_url}, {"interval_secs", 5}, {"failure_threshold", 2}}}}};
    fs::create_directories(data_dir() / "ai");
    std::ofstream(data_dir() / "ai" / "tasks.json") << nlohmann::json{{"tasks", {task}}}.dump(2);
  }
};

TEST_F(ServeWatches, AFailingWatchAndAFailingHealthCheckRaiseTheirEvents) {
  const RunResult on = run({"config", "set", "enabled", "true"});
  ASSERT_EQ(on.exit_code, 0) << on.err;
  http::testing::ScriptedHttpServer down;
  for (int i = 0; i < 20; ++i) down.push(http::testing::ScriptedResponse::text(503, "down"));
  store_task(down.url("/health"));
  auto scheduler = base::FileLock::try_lock(data_dir() / "ai" / "tasks.scheduler.lock");
  ASSERT_TRUE(scheduler && *scheduler);

  const std::uint16_t port = free_loopback_port();
  ASSERT_NO_FATAL_FAILURE(
      start({"--bind", "127.0.0.1:" + std::to_string(port)}, "http://127.0.0.1:" + std::to_string(port)));
  EXPECT_TRUE(eventually([&] { return has_thread("watch-probe") && has_thread("health-check"); }))
      << ::testing::PrintToString(thread_names());

  // The watch fires at its first pass; the health check at its second failure, one pass (15 s)
  // later.
  const int kAbout45Seconds = 1800;
  EXPECT_TRUE(eventually([&] { return has_event("watch") && has_event("health_check"); }, kAbout45Seconds))
      << read_all(tasks_dir() / "triggers.jsonl");
  for (const auto& e : events()) {
    SCOPED_TRACE(e.dump());
    if (e.value("kind", "") == "watch") {
      EXPECT_EQ(e["id"], "svc");
      EXPECT_EQ(e["issue"], true);
      EXPECT_NE(e["evidence"].get<std::string>().find("退出码: 7\n错误: 退出码 7\n探测输出:\nexit=7\nstdout:\nfailing"),
                std::string::npos);
    } else {
      EXPECT_EQ(e["kind"], "health_check");
      EXPECT_EQ(e["ok"], false);
      EXPECT_EQ(e["status"], 503);
      EXPECT_EQ(e["error"], "HTTP 503");
    }
  }

  const nlohmann::json watches = state("watch_state.json");
  ASSERT_TRUE(watches.is_object()) << read_all(tasks_dir() / "watch_state.json");
  ASSERT_EQ(watches["checks"].size(), 1u);
  EXPECT_EQ(watches["checks"][0]["id"], "svc");
  EXPECT_EQ(watches["checks"][0]["last_ok"], false);
  EXPECT_EQ(watches["checks"][0]["last_probe"], "shell:echo failing; exit 7");
  const nlohmann::json health = state("health_checks.json");
  ASSERT_TRUE(health.is_object()) << read_all(tasks_dir() / "health_checks.json");
  ASSERT_EQ(health["checks"].size(), 1u);
  EXPECT_EQ(health["checks"][0]["url"], down.url("/health"));
  EXPECT_GE(health["checks"][0]["consecutive_failures"].get<int>(), 2);

  const fs::path log = data_dir() / "logs" / "zelt-agent.log";
  EXPECT_TRUE(eventually([&] {
    const std::string text = read_all(log);
    return text.find("[ai.tasks] Watch「svc」异常（未配置 notify）: Watch 异常: watched service — ") != std::string::npos &&
           text.find("[ai.tasks] Watch: checked 1 / failed 1 / fired 1 / fixed 0") != std::string::npos &&
           text.find("[ai.tasks] 健康检查触发 1 个任务（checked 1 / failed 1）") != std::string::npos;
  })) << read_all(log);

  const auto [code, out] = interrupt();
  EXPECT_EQ(code, 0) << out;
}

TEST_F(ServeWatches, WithTheAiSwitchOffNeitherWorkerRuns) {
  const RunResult off = run({"config", "set", "enabled", "false"});
  ASSERT_EQ(off.exit_code, 0) << off.err;
  store_task("http://127.0.0.1:9/health");
  const std::uint16_t port = free_loopback_port();
  ASSERT_NO_FATAL_FAILURE(
      start({"--bind", "127.0.0.1:" + std::to_string(port)}, "http://127.0.0.1:" + std::to_string(port)));
  // The background work is started before the server listens; with the switch off none is.
  EXPECT_FALSE(has_thread("watch-probe")) << ::testing::PrintToString(thread_names());
  EXPECT_FALSE(has_thread("health-check")) << ::testing::PrintToString(thread_names());
  const auto [code, out] = interrupt();
  EXPECT_EQ(code, 0) << out;
  EXPECT_FALSE(fs::exists(tasks_dir() / "watch_state.json"));
  EXPECT_FALSE(fs::exists(tasks_dir() / "health_checks.json"));
}

}  // namespace
}  // namespace zelt::testing
