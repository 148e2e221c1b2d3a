#include "agent/server/tasks_api/tasks_api_router.hpp"

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/server/access.hpp"
#include "agent/server/router_test_server.hpp"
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
  const std::string events = read_file(tasks::task_events_path());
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

}  // namespace
}  // namespace zelt::tasks_api
