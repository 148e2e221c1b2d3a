// The notification outbox worker of `zelt-agent serve` through the real binary: it runs only with
// the AI switch on, and its first pass claims a mail queued before the start.
#include <poll.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/integration/harness.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

namespace fs = std::filesystem;

// The outbox thread's name as Linux shows it: "notification-outbox" cut to 15 bytes.
constexpr const char* kOutboxThread = "notification-ou";

class ServeOutbox : public Serve {
 protected:
  fs::path outbox_path() const { return data_dir() / "ai" / "tasks" / "notification_outbox.json"; }

  nlohmann::json first_entry() const {
    const nlohmann::json outbox = nlohmann::json::parse(read_all(outbox_path()), nullptr, false);
    if (!outbox.is_object() || !outbox.contains("entries") || outbox["entries"].empty()) return nullptr;
    return outbox["entries"][0];
  }

  // A mail queued before the server starts, due at once.
  void queue_mail() {
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    const nlohmann::json entry = {{"id", "0f8e2b1c-5d4a-4c3b-9a2e-7f6d5c4b3a21"},
                                  {"channel", "email"},
                                  {"target", "ops@example.com"},
                                  {"title", "nightly failed"},
                                  {"body", "see the log"},
                                  {"status", "queued"},
                                  {"next_attempt_at", 0},
                                  {"created_at", now - 10}};
    fs::create_directories(outbox_path().parent_path());
    std::ofstream(outbox_path()) << nlohmann::json{{"version", 1}, {"entries", {entry}}}.dump(2);
  }
  void serve() {
    const std::uint16_t port = free_loopback_port();
    ASSERT_NO_FATAL_FAILURE(start({"--bind", "127.0.0.1:" + std::to_string(port)},
                                  "http://127.0.0.1:" + std::to_string(port)));
  }
};

TEST_F(ServeOutbox, WithTheAiSwitchOnTheFirstPassClaimsAQueuedMail) {
  const RunResult on = run({"config", "set", "enabled", "true"});
  ASSERT_EQ(on.exit_code, 0) << on.err;
  queue_mail();
  ASSERT_NO_FATAL_FAILURE(serve());

  EXPECT_TRUE(eventually([&] { return has_thread(kOutboxThread); })) << ::testing::PrintToString(thread_names());
  // The claim is stored (attempts 1) before the delivery's result: wait for the result too.
  ASSERT_TRUE(eventually([&] {
    const nlohmann::json entry = first_entry();
    return entry.is_object() && entry.value("attempts", 0) == 1 && entry["last_error"].is_string();
  })) << read_all(outbox_path());
  const nlohmann::json entry = first_entry();
  // The mail channel is delivered, but no SMTP server is set: the attempt fails with the settings
  // check's answer and is retried.
  EXPECT_EQ(entry["last_error"], "SMTP 主机未配置。请到 AI 设置 → 电子邮件填写 SMTP 服务器，并点击「保存配置」。");
  EXPECT_EQ(entry["status"], "queued");
  EXPECT_GT(entry["next_attempt_at"].get<std::int64_t>(), entry["updated_at"].get<std::int64_t>());
  const fs::path log = data_dir() / "logs" / "zelt-agent.log";
  EXPECT_TRUE(eventually([&] {
    return read_all(log).find("[ai.tasks] 通知 outbox: 尝试 1，送达 0，重试 1，失败 0，升级 0") != std::string::npos;
  })) << read_all(log);

  const auto [code, out] = interrupt();
  EXPECT_EQ(code, 0) << out;
}

TEST_F(ServeOutbox, WithTheAiSwitchOffNoWorkerRuns) {
  const RunResult off = run({"config", "set", "enabled", "false"});
  ASSERT_EQ(off.exit_code, 0) << off.err;
  queue_mail();
  const std::string queued = read_all(outbox_path());
  ASSERT_NO_FATAL_FAILURE(serve());
  // The background work is started before the server listens; with the switch off none is.
  const auto names = thread_names();
  EXPECT_EQ(std::find(names.begin(), names.end(), kOutboxThread), names.end()) << ::testing::PrintToString(names);
  EXPECT_EQ(std::find(names.begin(), names.end(), "zelt-agent-task"), names.end()) << ::testing::PrintToString(names);

  const auto [code, out] = interrupt();
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(read_all(outbox_path()), queued);
}

}  // namespace
}  // namespace zelt::testing
