// The tasks API of `zelt-agent serve` through the real binary: a run that a dead process left
// "running" is settled at start-up, the overview shows it, the scheduler's thread runs only with
// the AI switch on, a webhook trigger fired over HTTP is recorded without its secret, and the
// task actions of POST /api/tasks act on the stores.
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
  std::string admin_token() { return generated_admin_token(); }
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

  const std::uint16_t port = free_loopback_port();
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
  const std::uint16_t port = free_loopback_port();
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

TEST_F(ServeTasksApi, TaskActionsThroughTheServer) {
  const std::string token = admin_token();
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  // A dead run to reconcile, a queued notification and a waiting confirmation.
  write_tasks(json::array({stored_task("settled", now)}));
  const fs::path folder = data_dir() / "ai" / "tasks" / "settled";
  fs::create_directories(folder);
  const fs::path tasks_dir = data_dir() / "ai" / "tasks";
  std::ofstream(tasks_dir / "pending_confirms.jsonl")
      << json{{"id", "c1"},      {"task_id", "settled"}, {"task_name", "n"},      {"tool_name", "write_file"},
              {"args", json::object()}, {"summary", "s"}, {"created_at", now}, {"expires_at", 0}}
             .dump()
      << "\n";
  const std::uint16_t port = free_loopback_port();
  ASSERT_NO_FATAL_FAILURE(start({"--bind", "127.0.0.1:" + std::to_string(port)}, base_of(port)));
  const std::string url = base_of(port) + "/api/tasks";
  const http::Headers admin{{"x-auth", token}};
  const auto act = [&](const json& body, http::Headers extra = {}) {
    http::Headers headers = admin;
    headers.insert(headers.end(), extra.begin(), extra.end());
    const auto reply = post_json(url, body.dump(), headers);
    EXPECT_TRUE(reply);
    EXPECT_EQ(reply ? reply->status : 0, 200);
    return reply ? json::parse(reply->body, nullptr, false) : json();
  };
  const auto stored = [&](const std::string& id) {
    const json file = json::parse(read_all(data_dir() / "ai" / "tasks.json"), nullptr, false);
    for (const json& t : file["tasks"])
      if (t.value("id", "") == id) return t;
    return json();
  };

  json task = interval_task("nightly", "report");
  task["agent_id"] = "no-such-agent";
  const json created = act({{"action", "create"}, {"task", task}});
  ASSERT_EQ(created.value("ok", false), true) << created.dump();
  const std::string id = created["id"];
  EXPECT_TRUE(stored(id).contains("next_run_at")) << stored(id).dump();

  fs::remove(tasks_dir / "scheduler.wake");
  EXPECT_EQ(act({{"action", "run"}, {"id", id}}), (json{{"ok", true}, {"queued", true}}));
  EXPECT_TRUE(fs::exists(tasks_dir / "scheduler.wake"));
  EXPECT_EQ(act({{"action", "pause"}, {"id", id}}), (json{{"ok", true}, {"paused", true}}));
  EXPECT_TRUE(stored(id).value("paused", false));
  EXPECT_EQ(act({{"action", "resume"}, {"id", id}}), (json{{"ok", true}, {"paused", false}}));
  EXPECT_EQ(act({{"action", "toggle"}, {"id", id}}), (json{{"ok", true}}));
  EXPECT_FALSE(stored(id).value("enabled", true));
  EXPECT_EQ(act({{"action", "history"}, {"id", id}}), (json{{"history", json::array()}, {"ok", true}}));

  // A queued notification, acknowledged once.
  std::ofstream(tasks_dir / "notification_outbox.json")
      << json{{"version", 1},
              {"entries", json::array({{{"id", "n1"}, {"channel", "email"}, {"title", "t"}, {"body", "b"},
                                        {"status", "queued"}, {"created_at", now}, {"updated_at", now}}})}}
             .dump();
  const json listed = act({{"action", "notifications"}});
  ASSERT_EQ(listed["items"].size(), 1u) << listed.dump();
  EXPECT_EQ(listed["summary"]["queued"], 1);
  EXPECT_EQ(act({{"action", "ack_notification"}, {"id", "n1"}}), (json{{"acked", true}, {"ok", true}}));

  EXPECT_EQ(act({{"action", "pending_confirms"}})["items"].size(), 1u);
  EXPECT_EQ(act({{"action", "dismiss_confirm"}, {"id", "c1"}}), (json{{"ok", true}}));
  EXPECT_EQ(act({{"action", "pending_confirms"}})["items"], json::array());

  // A run a dead process left behind, written after start-up, settled on request.
  std::ofstream(folder / "run.json") << json{{"run_id", "run-late"}, {"task_id", "settled"}, {"task_name", "task settled"},
                                             {"status", "running"},  {"trigger", "schedule"},  {"started_at", now - 100},
                                             {"updated_at", now - 90}, {"pid", 0},             {"host", ""}}
                                            .dump();
  const json reconciled = act({{"action", "reconcile_runs"}});
  ASSERT_EQ(reconciled["notices"].size(), 1u) << reconciled.dump();
  EXPECT_EQ(reconciled["notices"][0]["status"], "failed");
  EXPECT_EQ(reconciled["notices"][0]["run_id"], "run-late");

  EXPECT_EQ(act({{"action", "run_watches"}})["report"],
            (json{{"checked", 0}, {"failed", 0}, {"fired", 0}, {"fixed", 0}, {"ok", 0}}));
  EXPECT_EQ(act({{"action", "run_health_checks"}})["report"], (json{{"checked", 0}, {"failed", 0}, {"fired", 0}, {"ok", 0}}));
  EXPECT_EQ(act({{"action", "nope"}}, {{"Accept-Language", "zh-CN"}}), (json{{"error", "未知 action: nope"}, {"ok", false}}));
  EXPECT_EQ(act({{"action", "nope"}}, {{"Accept-Language", "en-US"}}),
            (json{{"error", "Unknown action: nope"}, {"ok", false}}));
  const auto [code, out] = interrupt();
  EXPECT_EQ(code, 0) << out;
}

// A task created or changed with a schedule its checks refuse is answered 422, naming the field
// and the reason, and tasks.json stays as it was; a schedule that only earns a warning is stored.
TEST_F(ServeTasksApi, ABadScheduleIsRefusedOnCreateAndUpdateAndNothingIsStored) {
  const std::string token = admin_token();
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  write_tasks(json::array({stored_task("kept", now)}));
  const std::uint16_t port = free_loopback_port();
  ASSERT_NO_FATAL_FAILURE(start({"--bind", "127.0.0.1:" + std::to_string(port)}, base_of(port)));
  const std::string url = base_of(port) + "/api/tasks";
  const fs::path file = data_dir() / "ai" / "tasks.json";
  const std::string before = read_all(file);
  const auto task_with = [](json schedule) {
    json task = interval_task("nightly", "report");
    task["schedule"] = std::move(schedule);
    return task;
  };
  const struct {
    json schedule;
    const char* code;
    const char* error;
  } cases[] = {
      {{{"kind", "cron"}, {"expr", "every monday"}}, "schedule_cron_invalid", "schedule: cron 表达式无效: every monday"},
      {{{"kind", "cron"}, {"expr", "61 * * * *"}}, "schedule_cron_invalid", "schedule: cron 表达式无效: 61 * * * *"},
      {{{"kind", "daily"}, {"hour", 9}, {"minute", 0}, {"timezone", "Mars/Base"}}, "schedule_timezone_invalid",
       "schedule: 时区无效: "},
      {{{"kind", "daily"}, {"hour", 30}, {"minute", 0}}, "schedule_time_invalid",
       "schedule: daily 的 hour 需 0-23、minute 需 0-59"},
      {{{"kind", "interval"}, {"minutes", 0}}, "schedule_interval_too_short", "schedule: interval 不能小于 5 分钟"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.schedule.dump());
    for (const json& body : {json{{"action", "create"}, {"task", task_with(c.schedule)}},
                             json{{"action", "update"}, {"id", "kept"}, {"task", task_with(c.schedule)}}}) {
      SCOPED_TRACE(body.value("action", ""));
      const auto reply = post_json(url, body.dump(), {{"x-auth", token}});
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->status, 422) << reply->body;
      const json answer = json::parse(reply->body, nullptr, false);
      ASSERT_TRUE(answer.is_object()) << reply->body;
      EXPECT_EQ(answer.value("ok", true), false) << reply->body;
      EXPECT_EQ(answer.value("field", ""), "schedule") << reply->body;
      EXPECT_EQ(answer.value("code", ""), c.code) << reply->body;
      EXPECT_TRUE(answer.value("error", "").starts_with(c.error)) << reply->body;
      EXPECT_EQ(read_all(file), before);
    }
  }
  const auto often = post_json(url, json{{"action", "create"}, {"task", task_with({{"kind", "interval"}, {"minutes", 5}})}}.dump(),
                               {{"x-auth", token}});
  ASSERT_TRUE(often);
  EXPECT_EQ(often->status, 200) << often->body;
  EXPECT_NE(read_all(file), before);
  const auto [code, out] = interrupt();
  EXPECT_EQ(code, 0) << out;
}

}  // namespace
}  // namespace zelt::testing
