// The market account's view, the daily check-in and the preferences' save against a scripted
// account service on the loopback, its address given through the environment as for the program.
#include "agent/server/web_api/account_routes.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "agent/core/account_service.hpp"
#include "agent/core/app_preferences.hpp"
#include "agent/server/web_api/web_api_server_test.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/paths.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::web_api {
namespace {

namespace fs = std::filesystem;
using http::testing::ScriptedResponse;
using nlohmann::json;

const http::Headers kAccountAdmin = {{"x-auth", "adm"}};

fs::path session_file() { return base::data_dir() / "account" / "session.json"; }

void write_session(const std::string& text) {
  fs::create_directories(session_file().parent_path());
  std::ofstream(session_file()) << text;
}

class AccountRoutes : public testing::WebApiServer {
 protected:
  void SetUp() override {
    fs::remove_all(session_file().parent_path());
    start(WebApiState{"adm", "api"});
  }
  void TearDown() override {
    WebApiServer::TearDown();
    fs::remove_all(session_file().parent_path());
    EXPECT_TRUE(core::save_app_preferences({}));
  }
  json account() { return body_of(get("/api/account", kAccountAdmin)); }
  json claim() { return body_of(post("/api/rewards/daily", json::object(), kAccountAdmin)); }
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : service.requests()) out.push_back(r.method + " " + r.target);
    return out;
  }

  http::testing::ScriptedHttpServer service;
  zelt::testing::ScopedEnv service_url{core::kAccountServiceUrlEnv, service.url("/")};
};

TEST_F(AccountRoutes, WithoutASessionTokenNothingIsAsked) {
  const json signed_out = {{"ok", true}, {"logged_in", false}};
  const json not_logged_in = {{"ok", false}, {"error", "not_logged_in"}};
  EXPECT_EQ(account(), signed_out);  // no account folder
  EXPECT_EQ(claim(), not_logged_in);
  for (const char* session : {R"({"session_token":"abc_1234"})", R"({"session_token":"zss"})",
                              R"({"session_token":7})", "not json", R"(["zss_1"])"}) {
    SCOPED_TRACE(session);
    write_session(session);
    EXPECT_EQ(account(), signed_out);
    EXPECT_EQ(claim(), not_logged_in);
  }
  EXPECT_TRUE(service.requests().empty());
  EXPECT_EQ(get("/api/account", {testing::kFromLan}).status, 401);
}

TEST_F(AccountRoutes, TheViewCopiesTheServicesAnswers) {
  write_session(R"({"session_token":"zss_"})");  // exactly the prefix counts
  service.push(ScriptedResponse::json(200, R"({"user":{"email":"a@b.c","role":3}})"));
  service.push(ScriptedResponse::json(200, R"({"referrals":{"code":"R1"},"share_url":5})"));
  service.push(ScriptedResponse::json(200, R"({"reward":{"eligible":true}})"));
  EXPECT_EQ(account(), (json{{"ok", true},
                             {"logged_in", true},
                             {"email", "a@b.c"},
                             {"display_name", ""},
                             {"role", 3},
                             {"referral_code", "R1"},
                             {"referral_link", std::string(core::kProductSiteUrl) + "/?ref=R1"},
                             {"daily_reward",
                              {{"enabled", false}, {"eligible", true}, {"claimed", false}, {"streak", 0}, {"tokens", 0}}}}));
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET /v1/auth/me", "GET /v1/referrals", "GET /v1/rewards/daily"}));
  for (const auto& r : service.requests()) EXPECT_EQ(r.header("Authorization"), "Bearer zss_");
}

TEST_F(AccountRoutes, AnExpiredSessionStopsAndAnUnreachableServiceGoesOn) {
  write_session(R"({"session_token":"zss_token"})");
  service.push(ScriptedResponse::json(401, "{}"));
  EXPECT_EQ(account(), (json{{"ok", true},
                             {"logged_in", false},
                             {"error", "session_expired"},
                             {"email", ""},
                             {"display_name", ""},
                             {"role", ""},
                             {"referral_code", ""},
                             {"referral_link", ""},
                             {"daily_reward", nullptr}}));
  EXPECT_EQ(service.requests().size(), 1u);

  service.push(ScriptedResponse::json(500, "{}"));
  service.push(ScriptedResponse::json(200, R"({"referrals":{"code":"R2"},"share_url":"https://s.test/r/R2"})"));
  service.push(ScriptedResponse::json(200, R"({"enabled":true,"reward":{"streak":4,"tokens":"many"}})"));
  const json view = account();
  EXPECT_EQ(view["logged_in"], true);
  EXPECT_EQ(view["error"], "account_unreachable");
  EXPECT_EQ(view["referral_code"], "R2");
  EXPECT_EQ(view["referral_link"], "https://s.test/r/R2");
  EXPECT_EQ(view["daily_reward"],
            (json{{"enabled", true}, {"eligible", false}, {"claimed", false}, {"streak", 4}, {"tokens", "many"}}));
  EXPECT_EQ(service.requests().size(), 4u);
}

TEST_F(AccountRoutes, TheCheckInAnswers) {
  write_session(R"({"session_token":"zss_token"})");
  const struct {
    ScriptedResponse answer;
    json reply;
  } cases[] = {
      {ScriptedResponse::json(409, R"({"error":{"message":"already checked in"}})"),
       {{"ok", false}, {"error", "already checked in"}, {"status", 409}}},
      {ScriptedResponse::json(409, R"({"error":{"message":""}})"), {{"ok", false}, {"error", ""}, {"status", 409}}},
      {ScriptedResponse::text(502, "<html>bad gateway</html>", "text/html"),
       {{"ok", false}, {"error", "check-in failed"}, {"status", 502}}},
      {ScriptedResponse::text(200, ""), {{"ok", true}, {"daily_reward", json::object()}}},
      {ScriptedResponse::json(200, R"({"reward":{"claimed":true}})"),
       {{"ok", true}, {"daily_reward", {{"reward", {{"claimed", true}}}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply.dump());
    service.push(c.answer);
    EXPECT_EQ(claim(), c.reply);
  }
  for (const auto& r : service.requests()) {
    EXPECT_EQ(r.method + " " + r.target, "POST /v1/rewards/daily");
    EXPECT_EQ(r.body, "");
  }
  // Nobody listening: the service is unreachable.
  zelt::testing::ScopedEnv closed{core::kAccountServiceUrlEnv, "http://127.0.0.1:1"};
  EXPECT_EQ(claim(), (json{{"ok", false}, {"error", "account_unreachable"}}));
}

TEST_F(AccountRoutes, SavingPreferencesPushesTheAccountLanguage) {
  write_session(R"({"session_token":"zss_token"})");
  const struct {
    json body;
    std::optional<std::string> pushed;
  } cases[] = {
      {{{"locale", "zh-TW"}}, "zh"}, {{{"locale", "ZH-CN"}}, "zh"}, {{{"locale", "ja-JP"}}, "en"},
      {{{"locale", "en-US"}}, "en"}, {{{"locale", "zh-cn"}}, "zh"}, {{{"locale", 5}}, std::nullopt}, {{{"auto_start", false}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    const std::size_t before = service.requests().size();
    if (c.pushed) service.push(ScriptedResponse::json(204, ""));
    const auto r = post("/api/preferences", c.body, kAccountAdmin);
    EXPECT_EQ(r.status, 200);
    // The preferences operation's own answer, whether it took the locale or not.
    EXPECT_TRUE(body_of(r).contains("ok")) << r.body;
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), before + (c.pushed ? 1 : 0));
    if (!c.pushed) continue;
    EXPECT_EQ(requests.back().method, "PATCH");
    EXPECT_EQ(requests.back().target, "/v1/auth/language");
    EXPECT_EQ(requests.back().header("Authorization"), "Bearer zss_token");
    EXPECT_EQ(requests.back().body, json({{"language", *c.pushed}}).dump());
  }
  EXPECT_EQ(post("/api/preferences", {{"locale", "en"}}, {testing::kFromLan}).status, 401);
  EXPECT_EQ(service.requests().size(), 5u);
  EXPECT_EQ(json::parse(core::preferences_json())["locale"], "zh-cn");
}

TEST_F(AccountRoutes, ABodyWithoutLocaleReadsNoSessionFile) {
  // A session "file" that is a folder would be read as an error; unreadable or not, without a
  // locale the route never looks, and the preferences are still saved.
  fs::create_directories(session_file());
  const auto r = post("/api/preferences", {{"auto_start", true}}, kAccountAdmin);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(json::parse(r.body)["auto_start"], true);
  EXPECT_TRUE(core::load_app_preferences().auto_start);
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(AccountRoutes, TheOutsideServicesAreAskedOnTheWorkerPool) {
  // A slow account or managed model service holds its own request, never a network thread.
  const std::pair<server::Method, const char*> routes[] = {
      {server::Method::Get, "/api/account"},         {server::Method::Post, "/api/rewards/daily"},
      {server::Method::Post, "/api/preferences"},    {server::Method::Get, "/api/managed/models"},
      {server::Method::Post, "/api/managed/model"},  {server::Method::Post, "/api/keys/generate"}};
  for (const auto& [method, path] : routes) {
    SCOPED_TRACE(path);
    server::Request request;
    request.method = method;
    request.path = path;
    EXPECT_TRUE(router().may_block(request));
  }
}

TEST(SyncAccountLanguage, ASlowServiceHoldsTheReplyOnlyUntilTheLimit) {
  zelt::testing::ScopedTempDir dir;
  http::testing::ScriptedHttpServer slow;
  auto gate = std::make_shared<http::testing::Gate>();
  ScriptedResponse held = ScriptedResponse::json(200, "{}");
  held.before_head = {http::testing::WaitFor{gate}};
  slow.push(held);
  AccountServiceOptions options;
  options.base_url = slow.url();
  options.session_file = dir.path() / "session.json";
  options.language_timeout = std::chrono::milliseconds(200);
  std::ofstream(options.session_file) << R"({"session_token":"zss_token"})";
  const auto answered = post_preferences({{"locale", "zh"}}, options);
  EXPECT_EQ(answered.status, 200);
  EXPECT_EQ(slow.requests().size(), 1u);
  gate->open();
}

}  // namespace
}  // namespace zelt::web_api
