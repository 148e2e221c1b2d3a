#include "agent/server/tasks_api/tasks_api_router.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/server/access.hpp"
#include "agent/server/router_test_server.hpp"
#include "ai/tasks/run_registry.hpp"
#include "ai/tasks/task_events.hpp"
#include "ai/tasks/task_store_testing.hpp"
#include "base/hash.hpp"
#include "base/http/http_client.hpp"
#include "task-governor/scheduler_wake.hpp"

namespace zelt::tasks_api {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kTasksAdmin = "tasks-admin-token";

// The tasks API served on a loopback port; a request can pose as another peer by naming another
// `Host`, which the loopback middleware does not take for a local program.
class TasksApiTest : public tasks::testing::TaskStoreTest {
 protected:
  void serve(std::string admin_token) { served_.start(tasks_api_router(TasksApiState{std::move(admin_token)})); }
  void TearDown() override {
    served_.stop();
    server::install_web_session_check({});
  }

  http::HttpResponse send(http::Method method, const std::string& path, http::Headers headers = {},
                          std::string body = {}) const {
    http::HttpRequest r;
    r.method = method;
    r.url = served_.url(path);
    r.headers = std::move(headers);
    r.body = std::move(body);
    r.timeout = 20s;
    auto sent = http_.send(r);
    EXPECT_TRUE(sent);
    return sent ? *sent : http::HttpResponse{};
  }
  static json body_of(const http::HttpResponse& r) { return json::parse(r.body, nullptr, false); }

  server::testing::RouterTestServer served_;
  http::HttpClient http_{[] {
    http::HttpClientOptions o;
    o.proxy.mode = http::ProxyMode::None;
    return o;
  }()};
};

TEST_F(TasksApiTest, TheAdminRoutesAdmitByTokenLoopbackOrLiveSession) {
  server::install_web_session_check([](std::string_view token) { return token == "live-session"; });
  const std::string high_byte = std::string(kTasksAdmin) + "\xC3\xA9";
  const struct {
    const char* why;
    const char* admin;
    bool loopback;
    std::optional<std::string> x_auth;
    bool admitted;
  } cases[] = {
      {"no token, loopback, nothing presented", "", true, std::nullopt, true},
      {"no token, another peer", "", false, std::nullopt, false},
      {"no token, another peer with a live session", "", false, "live-session", true},
      {"token, loopback, nothing presented", kTasksAdmin, true, std::nullopt, false},
      {"token presented with blanks around it", kTasksAdmin, false, std::string("  ") + kTasksAdmin + "\t", true},
      {"token with a byte above 126", kTasksAdmin, true, high_byte, false},
      {"wrong token", kTasksAdmin, true, "nope", false},
      {"token, live session", kTasksAdmin, false, "live-session", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    serve(c.admin);
    http::Headers headers{{"Content-Type", "application/json"}};
    if (!c.loopback) headers.push_back({"Host", "tasks.example.com"});
    if (c.x_auth) headers.push_back({"x-auth", *c.x_auth});
    const auto got = send(http::Method::Get, "/api/tasks", headers);
    const auto posted = send(http::Method::Post, "/api/tasks", headers, R"({"action":"list"})");
    if (c.admitted) {
      EXPECT_EQ(got.status, 200);
      EXPECT_EQ(posted.status, 200);
    } else {
      EXPECT_EQ(got.status, 401);
      EXPECT_EQ(got.body, R"({"error":"unauthorized"})");
      EXPECT_EQ(posted.status, 401);
      EXPECT_EQ(posted.body, R"({"error":"unauthorized","ok":false})");
    }
  }
}

TEST_F(TasksApiTest, TheOverviewHasItsSixteenMembersAndOtherMethodsAreRefused) {
  serve(kTasksAdmin);
  const http::Headers auth{{"x-auth", kTasksAdmin}};
  const auto got = send(http::Method::Get, "/api/tasks", auth);
  ASSERT_EQ(got.status, 200);
  const json doc = body_of(got);
  EXPECT_EQ(doc.size(), 16u);
  for (const char* key : {"tasks", "running_tasks", "checkpoint_tasks", "pending_task_confirms", "notifications",
                          "health_checks", "watches", "runs", "run_history", "replays", "audit"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(doc[key], json::array());
  }
  EXPECT_EQ(doc["budget_states"], json::object());
  EXPECT_LT(got.body.find("\"audit\""), got.body.find("\"budget_states\""));
  EXPECT_EQ(send(http::Method::Put, "/api/tasks", auth).status, 405);
  // A body that is not JSON is refused before the access check.
  const auto bad = send(http::Method::Post, "/api/tasks", {{"Content-Type", "application/json"}}, "not json");
  EXPECT_EQ(bad.status, 400);
}

class TaskTriggerRouteTest : public TasksApiTest {
 protected:
  void SetUp() override {
    TasksApiTest::SetUp();
    tasks::AiTask a = interval_task("a"), b = interval_task("b");
    a.triggers = b.triggers = {tasks::task_trigger::Webhook{"deploy", "pw", std::nullopt, std::nullopt}};
    store_tasks({a, b});
    serve(kTasksAdmin);
  }
  void TearDown() override {
    (void)tasks::drain_task_events();
    TasksApiTest::TearDown();
  }
  http::HttpResponse fire(const std::string& path, http::Headers headers, std::string body) const {
    return send(http::Method::Post, path, std::move(headers), std::move(body));
  }
};

TEST_F(TaskTriggerRouteTest, TheSecretComesFromTheHeaderThenTheQueryThenTheBody) {
  const struct {
    const char* why;
    std::string path;
    http::Headers headers;
    std::string body;
    int status;
  } cases[] = {
      {"header wins over the query", "/api/tasks/triggers/deploy?secret=wrong", {{"x-webhook-secret", "pw"}}, "", 202},
      {"header is taken even when wrong", "/api/tasks/triggers/deploy?secret=pw", {{"x-webhook-secret", "no"}}, "", 401},
      {"a header with a byte above 126 gives way", "/api/tasks/triggers/deploy?secret=pw",
       {{"x-webhook-secret", "p\xC3\xA9"}}, "", 202},
      {"body secret", "/api/tasks/triggers/deploy", {}, R"({"secret":"pw"})", 202},
      {"no secret anywhere", "/api/tasks/triggers/deploy", {}, R"({"ref":"main"})", 401},
      {"unknown trigger", "/api/tasks/triggers/other", {{"x-webhook-secret", "pw"}}, "", 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto r = fire(c.path, c.headers, c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(body_of(r).is_object());
  }
}

TEST_F(TaskTriggerRouteTest, AnAcceptedFiringIsRecordedWithoutTheSecret) {
  std::error_code ec;
  std::filesystem::remove(governor::scheduler_wake_path(), ec);
  const auto r = fire("/api/tasks/triggers/deploy", {}, R"({"ref":"main","secret":"pw"})");
  EXPECT_EQ(r.status, 202);
  EXPECT_EQ(r.body, R"({"accepted":true,"matched_tasks":2,"ok":true})");
  const std::string events = read_file(tasks::triggers_path());
  EXPECT_NE(events.find(base::sha256_hex_full("pw")), std::string::npos);
  EXPECT_EQ(events.find("\"pw\""), std::string::npos);
  EXPECT_NE(events.find(R"({\"ref\":\"main\"})"), std::string::npos) << events;
  EXPECT_TRUE(std::filesystem::exists(governor::scheduler_wake_path()));
}

TEST_F(TaskTriggerRouteTest, OversizedPayloadsAndBodiesAreRefused) {
  const auto over_cap = fire("/api/tasks/triggers/unknown", {{"x-webhook-secret", "pw"}}, std::string(32'769, 'x'));
  EXPECT_EQ(over_cap.status, 413);
  EXPECT_EQ(over_cap.body, R"({"error":"payload 超过 32KB","ok":false})");
  const auto at_cap = fire("/api/tasks/triggers/deploy", {{"x-webhook-secret", "pw"}}, std::string(32'768, 'x'));
  EXPECT_EQ(at_cap.status, 202);
  const auto not_text = fire("/api/tasks/triggers/deploy", {{"x-webhook-secret", "pw"}}, "\xFF\xFE");
  EXPECT_EQ(not_text.status, 400);
  EXPECT_TRUE(not_text.body.starts_with("Request body didn't contain valid UTF-8: ")) << not_text.body;
}

class TasksPostTest : public TasksApiTest {
 protected:
  void SetUp() override {
    TasksApiTest::SetUp();
    serve(kTasksAdmin);
  }
  http::HttpResponse post(const std::string& body, std::string locale = "en-US") const {
    return send(http::Method::Post, "/api/tasks",
                {{"Content-Type", "application/json"}, {"x-auth", kTasksAdmin}, {"Accept-Language", locale}}, body);
  }
  json act(const json& body, std::string locale = "en-US") const { return body_of(post(body.dump(), std::move(locale))); }
  static json failure(std::string_view text) { return json{{"error", text}, {"ok", false}}; }
};

TEST_F(TasksPostTest, TheServersWordsForEachOutcome) {
  tasks::AiTask off = interval_task("off");
  off.enabled = false;
  store_tasks({interval_task("t1"), off});
  const struct {
    const char* why;
    json body;
    const char* locale;
    json reply;
  } cases[] = {
      {"untrimmed action", {{"action", " run "}, {"id", "t1"}}, "en-US", failure("Unknown action:  run ")},
      {"capital R", {{"action", "Run"}, {"id", "t1"}}, "en-US", failure("Unknown action: Run")},
      {"capital P", {{"action", "Pause"}, {"id", "t1"}}, "en-US", failure("Unknown action: Pause")},
      {"unknown, Chinese", {{"action", "list"}}, "zh-CN", failure("未知 action: list")},
      {"run without id", {{"action", "run"}}, "en-US", failure("Missing id")},
      {"pause without id", {{"action", "pause"}}, "en-US", failure("Missing id")},
      {"pause with an empty id", {{"action", "pause"}, {"id", ""}}, "en-US", failure("Missing id")},
      {"pause with a null id", {{"action", "pause"}, {"id", nullptr}}, "zh-CN", failure("缺少 id")},
      {"pause of nothing", {{"action", "pause"}, {"id", "ghost"}}, "en-US", failure("Task not found")},
      {"run a disabled task", {{"action", "run"}, {"id", "off"}}, "en-US",
       failure("Cannot run now (task missing or disabled; enable it first)")},
      {"cancel of a task not running", {{"action", "cancel"}, {"id", "t1"}}, "en-US", failure("Task is not running")},
      {"create without task", {{"action", "create"}}, "en-US", failure("Missing task")},
      {"update checks the id first", {{"action", "update"}}, "en-US", failure("Missing id")},
      {"replay without run id", {{"action", "replay_run"}, {"run_id", ""}}, "en-US", failure("Missing run_id")},
      {"replay of no run", {{"action", "replay_run"}, {"run_id", "nope"}}, "en-US",
       failure("运行记录不存在或已被保留策略清理")},
      {"dismiss of no confirmation", {{"action", "dismiss_confirm"}, {"id", "c9"}}, "en-US",
       failure("Pending confirmation not found")},
      {"ack of nothing", {{"action", "ack_notification"}, {"id", "n9"}}, "en-US",
       failure("Notification missing or already closed")},
      {"retry of nothing", {{"action", "retry_notification"}, {"id", "n9"}}, "en-US",
       failure("Notification missing or not retryable")},
      {"dismiss of nothing", {{"action", "dismiss_notification"}, {"id", "n9"}}, "en-US",
       failure("Notification not found")},
      {"reset budget", {{"action", "reset_budget"}, {"id", "t1"}}, "en-US", json{{"ok", true}, {"reset", true}}},
      {"preempt of nothing", {{"action", "preempt"}, {"id", "ghost"}}, "en-US", failure("Task not found")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto reply = post(c.body.dump(), c.locale);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(body_of(reply), c.reply);
  }
  tasks::RunHandle running = tasks::register_running_run("t1", tasks::TaskPriority::Normal, true);
  EXPECT_EQ(act({{"action", "cancel"}, {"id", "t1"}}), (json{{"cancelling", true}, {"ok", true}, {"running", true}}));
  EXPECT_TRUE(running.control().cancelled());
}

TEST_F(TasksPostTest, TheBodyIsRefusedWithTheFieldsPathBeforeTheAccessCheck) {
  const auto fields = [](const char* max_retries) {
    return std::string(R"({"name":"n","agent_id":"a","prompt":"p","interval_minutes":5,)") +
           R"("schedule":{"kind":"interval","minutes":5},"run_on_create":true,"catch_up":"skip","notify":[],)" +
           R"("triggers":[],"max_retries":)" + max_retries + R"(,"timeout_secs":60)";
  };
  const auto task = [&](const std::string& rest, const char* max_retries = "0") {
    return R"({"action":"create","task":)" + fields(max_retries) + rest + "}}";
  };
  const struct {
    std::string body;
    int status;
    std::vector<std::string> words;
  } cases[] = {
      {R"({"action":"audit","limit":-1})", 422, {"limit", "usize"}},
      {R"({"action":"audit","limit":2.5})", 422, {"usize"}},
      {R"({"action":"create","task":"x"})", 422, {"struct NewTaskSpec"}},
      {task(R"(,"priority":null)"), 400, {"expected value"}},
      {task("", "4294967296"), 422, {"task.max_retries", "u32"}},
      {task(R"(,"budget":{"warn_at_percent":256})"), 422, {"task.budget.warn_at_percent", "u8"}},
      {R"({"action":"create","task":{"name":"n","agent_id":"a","prompt":"p","interval_minutes":5,)"
       R"("schedule":{"kind":"interval","minutes":"x"},"notify":[],"triggers":[]}})",
       422, {"task.schedule"}},
      {R"({"action":"create","task":{"name":"n","agent_id":"a","prompt":"p","interval_minutes":5,)"
       R"("schedule":{"kind":"interval","minutes":5},"notify":["email","pager"],"triggers":[]}})",
       422, {"task.notify[1]", "unknown variant `pager`"}},
      {R"({"action":"create","task":["n","a","p",5,{"kind":"interval","minutes":5},true,"skip",[]]})", 422,
       {"task: invalid length 8, expected struct NewTaskSpec with 25 elements"}},
      {R"({"action":"create","task":["n","a","p",5,{"kind":"interval","minutes":5},true,"skip",[],null]})", 422,
       {"task: invalid length 10, expected struct NewTaskSpec"}},  // the first required field not reached
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // No x-auth: the body's refusal comes first.
    const auto reply = send(http::Method::Post, "/api/tasks", {{"Content-Type", "application/json"}, {"Host", "x.example"}},
                            c.body);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    for (const std::string& word : c.words) EXPECT_NE(reply.body.find(word), std::string::npos) << reply.body;
  }
  // An array of 13 elements (`name` through `timeout_secs`) is a task definition, every later
  // field at its default.
  const json reply = act(json::parse(
      R"({"action":"create","task":["n","a","p",5,{"kind":"interval","minutes":5},true,"skip",[],null,{},[],0,60]})"));
  EXPECT_EQ(reply["ok"], true) << reply.dump();
}

TEST_F(TasksPostTest, ConcurrentTogglesAndASchedulerSaveKeepEveryChange) {
  tasks::AiTask a = interval_task("a"), b = interval_task("b"), c = interval_task("c");
  a.enabled = b.enabled = false;
  store_tasks({a, b, c});
  std::thread first([&] { EXPECT_EQ(act({{"action", "toggle"}, {"id", "a"}, {"enabled", true}})["ok"], true); });
  std::thread second([&] { EXPECT_EQ(act({{"action", "toggle"}, {"id", "b"}, {"enabled", true}})["ok"], true); });
  std::thread scheduler([] {
    tasks::AiTaskStore store;
    ASSERT_TRUE(tasks::change_task_store(store, [](tasks::AiTaskStore& current) {
      tasks::find_task_by_id(current.tasks, "c")->next_run_at = 1234;
      return true;
    }));
  });
  first.join();
  second.join();
  scheduler.join();
  const tasks::AiTaskStore stored = tasks::load_task_store();
  EXPECT_TRUE(tasks::find_task_by_id(stored.tasks, "a")->enabled);
  EXPECT_TRUE(tasks::find_task_by_id(stored.tasks, "b")->enabled);
  EXPECT_EQ(tasks::find_task_by_id(stored.tasks, "c")->next_run_at, 1234);
}

}  // namespace
}  // namespace zelt::tasks_api
