// The task scheduler of `zelt-agent serve` through the real binary: one scheduling process per
// data directory, the take-over after it ends, and the catch-up of missed runs in tasks.json.
#include <poll.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/integration/harness.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kSkipLine = "另一进程已持有任务调度锁，本进程跳过 poll";

class ServeScheduler : public Serve {
 protected:
  void SetUp() override {
    Serve::SetUp();
    const RunResult on = run({"config", "set", "enabled", "true"});
    ASSERT_EQ(on.exit_code, 0) << on.err;
  }

  std::string log_text() const { return read_all(data_dir() / "logs" / "zelt-agent.log"); }
  std::size_t log_count(const std::string& text) const {
    const std::string log = log_text();
    std::size_t count = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++count;
    return count;
  }
  // Another process can only be observed: checks `done` until it holds (about 20 s at most).
  static bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 800; ++i) {
      if (done()) return true;
      ::poll(nullptr, 0, 25);
    }
    return done();
  }
  // The health report's flag; false while the server does not answer.
  bool scheduler_active(const std::string& base_url) const {
    const nlohmann::json health = body(get(base_url + "/health"));
    return health.is_object() && health.value("scheduler_active", false);
  }
  static std::string base_of(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }
};

TEST_F(ServeScheduler, OneProcessSchedulesAndAnotherTakesOverWhenItEnds) {
  const std::uint16_t first_port = free_loopback_port();
  const std::string first = base_of(first_port);
  ASSERT_NO_FATAL_FAILURE(start({"--bind", "127.0.0.1:" + std::to_string(first_port)}, first));
  ASSERT_TRUE(eventually([&] { return scheduler_active(first); })) << read_all(output_);

  const std::uint16_t second_port = free_loopback_port();
  const std::string second = base_of(second_port);
  const fs::path second_output = data_dir().parent_path() / (data_dir().filename().string() + ".second.out");
  auto other = launch_serve({"--bind", "127.0.0.1:" + std::to_string(second_port)}, second_output);
  ASSERT_TRUE(other);
  ASSERT_TRUE(answers(second)) << read_all(second_output);
  ASSERT_TRUE(eventually([&] { return log_count(kSkipLine) > 0; })) << read_all(second_output);
  EXPECT_FALSE(scheduler_active(second));
  EXPECT_TRUE(scheduler_active(first));

  const auto [code, out] = interrupt();
  EXPECT_EQ(code, 0) << out;
  fs::create_directories(data_dir() / "ai" / "tasks");
  std::ofstream(data_dir() / "ai" / "tasks" / "scheduler.wake") << "1";
  EXPECT_TRUE(eventually([&] { return scheduler_active(second); })) << read_all(second_output);
  EXPECT_EQ(log_count(kSkipLine), 1u);

  EXPECT_TRUE(other->send_signal(SIGINT));
  auto ended = other->wait(20s);
  EXPECT_TRUE(ended && *ended) << read_all(second_output);
}

TEST_F(ServeScheduler, MissedRunsAreSkippedOrRunOnce) {
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  const auto task = [&](const char* id, const char* catch_up) {
    return nlohmann::json{{"id", id},
                          {"name", id},
                          {"agent_id", "no-such-agent"},
                          {"prompt", "report"},
                          {"max_retries", 1},
                          {"interval_minutes", 60},
                          {"schedule", {{"kind", "interval"}, {"minutes", 60}}},
                          {"last_run_at", nullptr},
                          {"next_run_at", now - 3600},
                          {"enabled", true},
                          {"catch_up", catch_up}};
  };
  fs::create_directories(data_dir() / "ai");
  std::ofstream(data_dir() / "ai" / "tasks.json")
      << nlohmann::json{{"tasks", {task("skipped", "skip"), task("caught-up", "run_once")}}}.dump(2);

  const std::uint16_t port = free_loopback_port();
  ASSERT_NO_FATAL_FAILURE(start({"--bind", "127.0.0.1:" + std::to_string(port)}, base_of(port)));
  // The caught-up task runs at once (its unknown agent ends the run before any model call) and
  // its result is recorded; the skipped one never starts.
  const auto recorded = [&] {
    const nlohmann::json stored = nlohmann::json::parse(read_all(data_dir() / "ai" / "tasks.json"), nullptr, false);
    return stored.is_object() && !stored["tasks"][1].value("recent_results", nlohmann::json::array()).empty();
  };
  ASSERT_TRUE(eventually(recorded)) << read_all(output_);

  const nlohmann::json stored = nlohmann::json::parse(read_all(data_dir() / "ai" / "tasks.json"), nullptr, false);
  ASSERT_TRUE(stored.is_object()) << read_all(data_dir() / "ai" / "tasks.json");
  const std::int64_t after = static_cast<std::int64_t>(std::time(nullptr));
  EXPECT_GT(stored["tasks"][0]["next_run_at"].get<std::int64_t>(), after);
  EXPECT_TRUE(stored["tasks"][0].value("recent_results", nlohmann::json::array()).empty());
  EXPECT_FALSE(fs::exists(data_dir() / "ai" / "tasks" / "skipped" / "run.json"));
  const nlohmann::json result = stored["tasks"][1]["recent_results"][0];
  EXPECT_EQ(result.value("output", ""), "Unknown agent: no-such-agent") << result.dump(2);
  EXPECT_GE(stored["tasks"][1]["last_run_at"].get<std::int64_t>(), now);

  const auto [code, out] = interrupt();
  EXPECT_EQ(code, 0) << out;
}

}  // namespace
}  // namespace zelt::testing
