// Both access levels through the served router: which requests pass the admin level and the chat
// level, for each way of setting the two tokens, from this machine and from outside, with the
// admin token, the API token, a web-login session or nothing.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/server/org_api/team_api.hpp"
#include "agent/server/web_api/config_routes.hpp"
#include "agent/server/web_api/json_body.hpp"
#include "agent/server/web_api/web_api_server_test.hpp"
#include "agent/server/web_api/web_reply.hpp"
#include "agent/server/web_api/login_throttle.hpp"
#include "agent/server/web_api/web_session.hpp"

namespace zelt::web_api {
namespace {

using nlohmann::json;
using testing::kFromLan;

class WebAccess : public testing::WebApiServer {
 protected:
  void SetUp() override {
    install_web_sessions();
    set_admin_password("pw-1");
  }
  void TearDown() override {
    WebApiServer::TearDown();
    set_admin_password("");
  }
};

TEST_F(WebAccess, TruthTableOfBothLevels) {
  const std::string session = issue_web_session("pw-1");
  ASSERT_EQ(session.size(), 64u);
  struct Presented {
    const char* name;
    http::Headers headers;
  };
  const Presented none{"nothing", {}};
  const Presented admin_x{"admin token as x-auth", {{"x-auth", "  adm  "}}};
  const Presented admin_bearer{"admin token as bearer", {{"Authorization", "Bearer adm"}}};
  const Presented api_bearer{"API token as bearer", {{"Authorization", "bearer api"}}};
  const Presented api_bearer_caps{"API token, scheme in capitals", {{"Authorization", "BEARER api"}}};
  const Presented api_x{"API token as x-auth", {{"x-auth", "api"}}};
  const Presented live{"live session", {{"x-auth", session}}};
  const Presented wrong{"wrong x-auth", {{"x-auth", "nope"}}};
  const Presented high_byte{"admin token with a byte above 0x7E", {{"x-auth", "adm\xc3\xa9"}}};

  const struct {
    const char* admin_token;
    const char* api_token;
    bool lan;
    const Presented& presented;
    bool admin;
    bool chat;
  } cases[] = {
      // Both tokens empty: loopback passes both; outside only a live session.
      {"", "", false, none, true, true},
      {"", "", true, none, false, false},
      {"", "", true, live, true, true},
      {"", "", true, wrong, false, false},
      // Admin token set: only as x-auth, trimmed; a high byte makes it absent.
      {"adm", "", true, admin_x, true, true},
      {"adm", "", false, admin_x, true, true},
      {"adm", "", true, admin_bearer, false, false},
      {"adm", "", true, high_byte, false, false},
      {"adm", "", false, none, false, true},  // no API token: loopback passes the chat level
      {"adm", "", true, live, true, true},
      // API token set, admin token empty.
      {"", "api", false, none, true, true},
      {"", "api", true, api_bearer, false, true},
      {"", "api", true, api_x, false, true},
      {"", "api", true, api_bearer_caps, false, false},
      {"", "api", true, none, false, false},
      // Both set.
      {"adm", "api", true, api_bearer, false, true},
      {"adm", "api", true, admin_x, true, true},
      {"adm", "api", false, none, false, false},
      {"adm", "api", true, live, true, true},
      {"adm", "api", true, wrong, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("admin=") + c.admin_token + " api=" + c.api_token + (c.lan ? " lan " : " loopback ") +
                 c.presented.name);
    // The chat status and the abort are chat-level routes of the table.
    start(WebApiState{c.admin_token, c.api_token});
    http::Headers headers = c.presented.headers;
    if (c.lan) headers.push_back(kFromLan);
    const auto admin = get("/api/vault", headers);
    EXPECT_EQ(admin.status, c.admin ? 200 : 401);
    if (!c.admin) {
      EXPECT_EQ(admin.body, R"({"error":"Unauthorized, please sign in","ok":false})");
    }
    EXPECT_EQ(get("/api/chat/status", headers).status, c.chat ? 200 : 401);
  }
}

TEST_F(WebAccess, ASessionEndsWhenThePasswordChanges) {
  start(WebApiState{"adm", "api"});
  const auto login = post("/api/auth", {{"password", "pw-1"}}, {kFromLan});
  ASSERT_EQ(login.status, 200);
  const std::string token = body_of(login)["token"];
  ASSERT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(get("/api/vault", {kFromLan, {"x-auth", token}}).status, 200);

  set_admin_password("pw-2");
  EXPECT_EQ(get("/api/vault", {kFromLan, {"x-auth", token}}).status, 401);
  set_admin_password("");
  EXPECT_EQ(get("/api/vault", {kFromLan, {"x-auth", token}}).status, 401);
  set_admin_password("pw-2");
  const std::string second = body_of(post("/api/auth", {{"password", "pw-2"}}, {kFromLan}))["token"];
  EXPECT_NE(second, token);
  EXPECT_EQ(get("/api/vault", {kFromLan, {"x-auth", second}}).status, 200);
}

TEST_F(WebAccess, TheLoginAnswers) {
  start(WebApiState{"adm", ""});
  const struct {
    const char* body;
    const char* content_type;
    std::string answer;
  } cases[] = {
      {R"({"password":"pw-1 "})", "application/json", R"({"error":"鉴权失败","ok":false})"},
      {R"({"password":"wrong"})", "application/json", R"({"error":"鉴权失败","ok":false})"},
      // The admin token is answered back as itself: no session is issued for a token login.
      {R"({"token":"adm"})", "application/json", R"({"ok":true,"token":"adm"})"},
      {R"({"token":"api"})", "application/json", R"({"error":"鉴权失败","ok":false})"},
      {R"("just text")", "application/json", R"({"error":"鉴权失败","ok":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto r = send(http::Method::Post, "/api/auth", {{"Content-Type", c.content_type}}, c.body);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, c.answer);
  }
  // Without an admin token and without a password, the console is told there is none.
  set_admin_password("");
  start(WebApiState{"", ""});
  EXPECT_EQ(post("/api/auth", {{"token", "x"}}).body, R"({"ok":true,"token":"no-password"})");
  EXPECT_EQ(post("/api/auth", json::array()).body, R"({"ok":true,"token":"no-password"})");
  // A body the framework's JSON reader refuses never reaches the login.
  EXPECT_EQ(send(http::Method::Post, "/api/auth", {{"Content-Type", "application/json"}}, "{").status, 400);
  EXPECT_EQ(send(http::Method::Post, "/api/auth", {{"Content-Type", "text/plain"}}, "{}").status, 415);
}

// Guessing the password from one address: the first failures are answered at once, then the
// address is told to wait (429 with Retry-After, the password not even tried, the right one
// neither); nothing sleeps, so the answers come at once. The throttle is process-wide: the test
// leaves it empty.
TEST_F(WebAccess, RepeatedWrongLoginsFromOneAddressAreToldToWait) {
  start(WebApiState{"adm", ""});
  set_admin_password("pw-1");
  login_throttle().clear();
  std::vector<int> statuses;
  for (int i = 0; i < 30; ++i) {
    const auto r = post("/api/auth", {{"password", "guess-" + std::to_string(i)}});
    statuses.push_back(r.status);
    if (r.status == 429) {
      const auto wait = http::find_header(r.headers, "retry-after");
      ASSERT_TRUE(wait) << r.body;
      EXPECT_GE(std::stoi(std::string(*wait)), 1);
      EXPECT_EQ(body_of(r)["ok"], false);
    }
  }
  EXPECT_EQ(std::count(statuses.begin(), statuses.begin() + LoginThrottle::kFreeFailures, 200),
            static_cast<std::ptrdiff_t>(LoginThrottle::kFreeFailures));
  EXPECT_EQ(statuses.back(), 429);
  EXPECT_EQ(post("/api/auth", {{"password", "pw-1"}}).status, 429);
  login_throttle().clear();
  EXPECT_EQ(body_of(post("/api/auth", {{"password", "pw-1"}}))["ok"], true);
}

// Logins must not grow the session set without end: the oldest session gives way.
TEST_F(WebAccess, TheSessionSetKeepsTheNewestSessions) {
  const std::string first = issue_web_session("pw-1");
  const std::string second = issue_web_session("pw-1");
  for (std::size_t i = 1; i < kMaxWebSessions; ++i) issue_web_session("pw-1");
  EXPECT_FALSE(web_session_is_valid(first, "pw-1"));
  EXPECT_TRUE(web_session_is_valid(second, "pw-1"));
}

TEST_F(WebAccess, FrameworkRefusalsComeBeforeTheAccessCheck) {
  start(WebApiState{"adm", "api"});
  const auto broken = send(http::Method::Post, "/api/vault/note", {{"Content-Type", "application/json"}, kFromLan}, "{");
  EXPECT_EQ(broken.status, 400);
  EXPECT_EQ(broken.body, "Failed to parse the request body as JSON: EOF while parsing an object at line 1 column 1");
  const auto untyped = send(http::Method::Post, "/api/chat/abort", {kFromLan}, "{}");
  EXPECT_EQ(untyped.status, 415);
  EXPECT_EQ(untyped.body, "Expected request with `Content-Type: application/json`");
  // The backup reads no body, so a broken one reaches the access check.
  EXPECT_EQ(send(http::Method::Post, "/api/vault/backup", {kFromLan}, "{").status, 401);
  EXPECT_EQ(send(http::Method::Put, "/api/vault", {}).status, 405);
  EXPECT_EQ(send(http::Method::Head, "/api/vault", {{"x-auth", "adm"}}).status, 200);
  // The extensions' body routes refuse a broken body before the caller without a credential.
  for (const char* path : {"/api/plugins/install", "/api/mcp/packs/install", "/api/workflows/install",
                           "/api/plugins/settings", "/api/plugins/trusted-keys", "/api/pairing"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(send(http::Method::Post, path, {{"Content-Type", "application/json"}, kFromLan}, "{").status, 400);
    EXPECT_EQ(send(http::Method::Post, path, {kFromLan}, "{}").status, 415);
    EXPECT_EQ(post(path, json::object(), {kFromLan}).status, 401);
  }
}

// Every route this build serves, at its level, for each kind of caller: the web API's table, the
// team routes and the administrator's configuration routes (which answer "unauthorized" and whose
// GET /api/info knows no sessions). A loopback peer whose Host or Origin names another site (DNS rebinding, a
// cross-site page) is outside.
TEST_F(WebAccess, EveryServedRouteAtItsLevel) {
  const std::string session = issue_web_session("pw-1");
  const http::Header evil_host{"Host", "rebound.example:8080"};
  const http::Header evil_origin{"Origin", "http://rebound.example"};
  enum Level { Open, Chat, Admin, Info };
  struct Caller {
    const char* name;
    const char* admin_token;
    const char* api_token;
    http::Headers headers;
    bool passes[4];  // Open, Chat, Admin, Info
  };
  const Caller callers[] = {
      {"loopback, no tokens set", "", "", {}, {true, true, true, true}},
      {"rebound Host, no tokens set", "", "", {evil_host}, {true, false, false, false}},
      {"rebound Origin, no tokens set", "", "", {evil_origin}, {true, false, false, false}},
      {"outside, nothing", "adm", "api", {kFromLan}, {true, false, false, false}},
      {"outside, API token", "adm", "api", {kFromLan, {"Authorization", "Bearer api"}}, {true, true, false, false}},
      {"outside, web session", "adm", "api", {kFromLan, {"x-auth", session}}, {true, true, true, false}},
      {"outside, admin token", "adm", "api", {kFromLan, {"x-auth", "adm"}}, {true, true, true, true}},
      {"loopback, admin token set, nothing", "adm", "", {}, {true, true, false, false}},
  };
  struct Probe {
    server::Method method;
    std::string path;
    Level level;
  };
  for (const auto& caller : callers) {
    const WebApiState state{caller.admin_token, caller.api_token};
    start(state, [&state](server::Router& router, const WebApiState&) {
      router.merge(config_api_router(ConfigApiState{state.admin_token, "127.0.0.1", 1, false, false}));
      // The team routes check the same admin level, with their own reply builders.
      org_api::ServerApiState teams;
      teams.admin_token = state.admin_token;
      router.merge(org_api::team_api_router(teams));
    });
    std::vector<Probe> probes;
    for (const auto& route : router().routes()) {
      Level level = Admin;
      if (route.path == "/api/info") {
        level = Info;
      } else if (route.path.starts_with("/api/") || route.path == "/wechat") {
        bool listed = false;
        for (const auto& row : web_route_table())
          if (row.method == route.method && row.path == route.path) listed = true;
        if (listed) {
          const Access access = web_route_access(route.method, route.path);
          level = access == Access::Open ? Open : access == Access::Chat ? Chat : Admin;
        }
      }
      probes.push_back({route.method, route.path, level});
    }
    for (const auto& probe : probes) {
      SCOPED_TRACE(std::string(caller.name) + ": " + std::string(server::method_word(probe.method)) + " " + probe.path);
      http::Headers headers = caller.headers;
      http::HttpResponse r;
      if (probe.method == server::Method::Get) {
        r = get(probe.path, headers);
      } else if (probe.method == server::Method::Delete) {
        r = send(http::Method::Delete, probe.path, headers);
      } else if (probe.method == server::Method::Patch) {
        headers.insert(headers.begin(), {"Content-Type", "application/json"});
        r = send(http::Method::Patch, probe.path, headers, "{}");
      } else {
        const json body = probe.path == "/api/channels/action" ? json{{"id", "pairing_pending"}} : json::object();
        r = post(probe.path, body, headers);
      }
      EXPECT_EQ(r.status == 401, !caller.passes[probe.level]) << r.status << " " << r.body;
    }
  }
}

}  // namespace
}  // namespace zelt::web_api
