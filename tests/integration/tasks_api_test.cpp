// The tasks API of `zelt-agent serve` through the real binary: a run that a dead process left
// "running" is settled at start-up, the overview shows it, the scheduler's thread runs only with
// the AI switch on, and a webhook trigger fired over HTTP is recorded without its secret.
#include <ctime>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

using nlohmann::json;

// "zelt-agent-tasks", cut to the 15 bytes of a Linux thread name.
constexpr const char* kTasksThread = "zelt-agent-task";

class ServeTasksApi : public Serve {
 protected:
  // Generates the tokens and gives the admin token that the server reads from tokens.env.
  std::string admin_token() {
    const RunResult keys = run({"keys", "generate", "--tokens-only"});
    EXPECT_EQ(keys.exit_code, 0) << keys.err;
    const std::string tokens = read_all(data_dir() / "keys" / "tokens.env");
    const std::string key = "ZELT_AGENT_ADMIN_TOKEN=";
    const std::size_t at = tokens.find(key);
    EXPECT_NE(at, std::string::npos) << tokens;
    if (at == std::string::npos) return {};
    const std::size_t from = at + key.size();
    return tokens.substr(from, tokens.find('\n', from) - from);
  }
  static json stored_task(const std::string& id, std::int64_t now, json triggers = json::array()) {
    return json{{"id", id},
                {"name", "task " + id},
                {"agent_id", "no-such-agent"},
                {"prompt", "report"},
                {"interval_minutes", 60},
                {"schedule", {{"kind", "interval"}, {"minutes", 60}}},
                {"last_run_at", nullptr},
                {"next_run_at", now + 86400},
                {"enabled", true},
                {"triggers", std::move(triggers)}};
  }
  void write_tasks(const json& tasks) {
    fs::create_directories(data_dir() / "ai");
    std::ofstream(data_dir() / "ai" / "tasks.json") << json{{"tasks", tasks}}.dump(2);
  }
  std::string log_text() const { return read_all(data_dir() / "logs" / "zelt-agent.log"); }
  static std::string base_of(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }
};

TEST_F(ServeTasksApi, ADeadRunIsSettledAtStartAndTheSchedulerRuns) {
  ASSERT_EQ(run({"config", "set", "enabled", "true"}).exit_code, 0);
  const std::string token = admin_token();
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  write_tasks(json::array({stored_task("cut-short", now)}));
  const fs::path folder = data_dir() / "ai" / "tasks" / "cut-short";
  fs::create_directories(folder);
  // A run of a process that is gone (pid 0 names none), with a checkpoint to resume from.
  std::ofstream(folder / "run.json") << json{{"run_id", "run-1"},   {"task_id", "cut-short"}, {"task_name", "task cut-short"},
                                             {"status", "running"}, {"trigger", "schedule"},  {"started_at", now - 100},
                                             {"updated_at", now - 90}, {"pid", 0},            {"host", ""}}
                                            .dump();
  std::ofstream(folder / "checkpoint.json") << json{{"task_id", "cut-short"}, {"conversation_id", "c"},
                                                    {"prompt", "report"},     {"status", "running"},
                                                    {"updated_at", now - 90}}
                                                   .dump();

  const std::uint16_t port = free_port();
  ASSERT_NO_FATAL_FAILURE(start({"--bind", "127.0.0.1:" + std::to_string(port)}, base_of(port)));
  EXPECT_NE(log_text().find("重启恢复：处理 1 条运行记录"), std::string::npos) << log_text();
  const json run = json::parse(read_all(folder / "run.json"), nullptr, false);
  EXPECT_EQ(run.value("status", ""), "interrupted") << run.dump();
  const json stored = json::parse(read_all(data_dir() / "ai" / "tasks.json"), nullptr, false);
  EXPECT_EQ(stored["tasks"][0].value("paused", false), true) << stored.dump();

  const auto refused = get(base_of(port) + "/api/tasks", {{"Host", "tasks.example.com"}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  const auto overview = get(base_of(port) + "/api/tasks", {{"x-auth", token}});
  ASSERT_TRUE(overview);
  ASSERT_EQ(overview->status, 200) << overview->body;
  const json doc = json::parse(overview->body);
  EXPECT_EQ(doc.size(), 16u);
  EXPECT_EQ(doc["tasks"][0]["id"], "cut-short");
  ASSERT_EQ(doc["runs"].size(), 1u);
  EXPECT_EQ(doc["runs"][0]["status"], "interrupted");
  EXPECT_EQ(doc["checkpoint_tasks"], json::array({"cut-short"}));

  EXPECT_TRUE(eventually([&] { return has_thread(kTasksThread); })) << ::testing::PrintToString(thread_names());
  EXPECT_TRUE(eventually([&] { return body(get(base_of(port) + "/health")).value("scheduler_active", false); }));
  const auto [code, out] = interrupt();
  EXPECT_EQ(code, 0) << out;
}

TEST_F(ServeTasksApi, AWebhookTriggerIsRecordedWithoutItsSecretAndNoSchedulerRunsWhenOff) {
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  const json hook = json::array({{{"kind", "webhook"}, {"id", "deploy"}, {"secret", "hook-pw"}}});
  write_tasks(json::array({stored_task("a", now, hook), stored_task("b", now, hook)}));
  const std::uint16_t port = free_port();
  ASSERT_NO_FATAL_FAILURE(start({"--bind", "127.0.0.1:" + std::to_string(port)}, base_of(port)));

  const auto wrong = post_json(base_of(port) + "/api/tasks/triggers/deploy", R"({"secret":"nope"})");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 401);
  EXPECT_EQ(wrong->body, R"({"error":"webhook secret 无效","ok":false})");
  const auto fired =
      post_json(base_of(port) + "/api/tasks/triggers/deploy?secret=nope", R"({"ref":"main"})", {{"x-webhook-secret", "hook-pw"}});
  ASSERT_TRUE(fired);
  EXPECT_EQ(fired->status, 202);
  EXPECT_EQ(fired->body, R"({"accepted":true,"matched_tasks":2,"ok":true})");
  const std::string events = read_all(data_dir() / "ai" / "tasks" / "triggers.jsonl");
  EXPECT_EQ(events.find("hook-pw"), std::string::npos);
  EXPECT_NE(events.find("secret_hash"), std::string::npos) << events;
  EXPECT_TRUE(fs::exists(data_dir() / "ai" / "tasks" / "scheduler.wake"));
  EXPECT_EQ(log_text().find("hook-pw"), std::string::npos) << "the secret is never logged";

  EXPECT_FALSE(has_thread(kTasksThread)) << ::testing::PrintToString(thread_names());
  EXPECT_FALSE(body(get(base_of(port) + "/health")).value("scheduler_active", true));
  const auto [code, out] = interrupt();
  EXPECT_EQ(code, 0) << out;
}

}  // namespace
}  // namespace zelt::testing
