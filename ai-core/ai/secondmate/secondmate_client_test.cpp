#include "ai/secondmate/secondmate_client.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/secondmate/secondmate_testing.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::secondmate {
namespace {

using agent_org::Secondmate;
using http::testing::ScriptedResponse;

TEST(SecondmateBaseUrl, EndpointAndHostNormalisedOrRefused) {
  const struct {
    const char* name;
    std::optional<std::string> endpoint;
    std::string host;
    const char* expected;  // the base address, or the error text
  } cases[] = {
      {"https with a port and a slash", "https://10.1.2.3:8443/", "", "https://10.1.2.3:8443"},
      {"default port dropped", "https://10.1.2.3:443/", "", "https://10.1.2.3"},
      {"loopback host gives http", std::nullopt, "127.0.0.1:9876", "http://127.0.0.1:9876"},
      {"other host gives https", std::nullopt, "build-box:9876", "https://build-box:9876"},
      {"IPv6 loopback keeps its brackets", std::nullopt, "[::1]:9876", "http://[::1]:9876"},
      {"http on a private address", "http://10.0.0.5:9876", "",
       "secondmate `sm` 非 loopback 必须使用 https（当前 http://10.0.0.5:9876）"},
      {"http on LOCALHOST", "http://LOCALHOST:9876", "", "http://localhost:9876"},
      {"a path", "https://build-box/agent", "", "secondmate `sm` endpoint 不能带路径"},
      {"the root path", "https://build-box/", "", "https://build-box"},
      {"a query is dropped", "https://build-box:8443/?a=1", "", "https://build-box:8443"},
      {"ftp", "ftp://build-box", "", "secondmate `sm` endpoint 必须是 http(s)"},
      {"both blank", " ", " ", "secondmate `sm` 缺少 endpoint/host"},
      {"blank endpoint falls back to host", "   ", "localhost:1", "http://localhost:1"},
      {"no scheme", "build-box:9876", "", "secondmate `sm` endpoint 非法:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Secondmate sm{.id = "sm", .agent = "a", .host = c.host, .endpoint = c.endpoint};
    const auto base = secondmate_base_url(sm);
    const std::string got = base ? *base : base.error();
    EXPECT_TRUE(got.starts_with(c.expected)) << got;
  }
}

TEST(SecondmateBaseUrl, LoopbackHostsAreLiteralsOnly) {
  const struct {
    const char* host;
    bool loopback;
  } cases[] = {{"localhost", true},     {" LocalHost:80 ", true}, {"127.9.9.9", true}, {"127.0.0.1:1", true},
               {"[::1]", true},         {"[::1]:9876", true},     {"::1", true},       {"[::1", true},
               {"128.0.0.1", false},    {"10.0.0.5", false},      {"localhost.", false}, {"loopback", false},
               {"::ffff:127.0.0.1", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(is_loopback_host(c.host), c.loopback);
  }
}

TEST(SecondmateToken, ARemoteSecondmateNeedsItsVariable) {
  zelt::testing::ScopedEnv unset("ZELT_SM_TEST_UNSET", std::nullopt);
  zelt::testing::ScopedEnv set("ZELT_SM_TEST_TOKEN", "  tok ");
  zelt::testing::ScopedEnv blank("ZELT_SM_TEST_BLANK", "  ");
  const struct {
    const char* name;
    std::optional<std::string> token_env;
    const char* base;
    const char* expected;
  } cases[] = {
      {"remote without its variable", " ZELT_SM_TEST_UNSET ", "https://build-box",
       "secondmate `sm` 需要 token_env 指向的环境变量提供 token（非 loopback 拒绝空 token）"},
      {"remote with a blank variable", "ZELT_SM_TEST_BLANK", "https://build-box",
       "secondmate `sm` 需要 token_env 指向的环境变量提供 token（非 loopback 拒绝空 token）"},
      {"remote without token_env", std::nullopt, "https://10.0.0.5:8443",
       "secondmate `sm` 需要 token_env 指向的环境变量提供 token（非 loopback 拒绝空 token）"},
      {"remote with its token", "ZELT_SM_TEST_TOKEN", "https://build-box", "  tok "},
      {"loopback without a token", "ZELT_SM_TEST_UNSET", "http://127.0.0.1:1", ""},
      {"IPv6 loopback without a token", std::nullopt, "http://[::1]:1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto token = secondmate_token({.id = "sm", .agent = "a", .token_env = c.token_env}, c.base);
    EXPECT_EQ(token ? *token : token.error(), c.expected);
  }
}

TEST(SecondmateHttpRequest, RepliesOutsideSuccessAndBodiesThatAreNoJson) {
  http::testing::ScriptedHttpServer server;
  server.push(ScriptedResponse::text(502, std::string(10'000, 'x')));
  server.push(ScriptedResponse::text(502, std::string(600, 'x') + "é"));
  server.push(ScriptedResponse::text(200, "<html>"));
  ScriptedResponse moved = ScriptedResponse::json(302, "{}");
  moved.headers.push_back({"Location", server.url("/elsewhere")});
  server.push(moved);
  server.push(ScriptedResponse::json(200, R"({"b":1,"a":[2]})"));

  const auto bad_gateway = secondmate_http_request("GET", server.url("/x"), "", std::nullopt, std::chrono::seconds(10));
  ASSERT_FALSE(bad_gateway);
  EXPECT_EQ(bad_gateway.error(), "secondmate HTTP 502 Bad Gateway: " + std::string(500, 'x'));
  const auto cut = secondmate_http_request("GET", server.url("/x"), "", std::nullopt, std::chrono::seconds(10));
  EXPECT_EQ(cut.error(), "secondmate HTTP 502 Bad Gateway: " + std::string(500, 'x'));
  const auto html = secondmate_http_request("GET", server.url("/x"), "", std::nullopt, std::chrono::seconds(10));
  ASSERT_FALSE(html);
  EXPECT_TRUE(html.error().starts_with("解析 secondmate 响应失败: ")) << html.error();
  // The bearer header must not travel to another address: a redirect is the reply.
  const auto redirected =
      secondmate_http_request("GET", server.url("/x"), "tok", std::nullopt, std::chrono::seconds(10));
  EXPECT_EQ(redirected.error(), "secondmate HTTP 302 Found: {}");
  const auto wrong = secondmate_http_request("PUT", server.url("/x"), "", std::nullopt, std::chrono::seconds(10));
  EXPECT_EQ(wrong.error(), "不支持的 secondmate HTTP 方法 `PUT`");
  const auto posted = secondmate_http_request("POST", server.url("/y"), " tok ", nlohmann::json{{"z", 1}, {"a", 2}},
                                              std::chrono::seconds(10));
  ASSERT_TRUE(posted) << posted.error();
  EXPECT_EQ(*posted, (nlohmann::json{{"a", {2}}, {"b", 1}}));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[3].header("Authorization"), "Bearer tok");
  EXPECT_FALSE(requests[0].header("Authorization"));
  EXPECT_EQ(requests[4].method, "POST");
  EXPECT_EQ(requests[4].body, R"({"a":2,"z":1})");
  EXPECT_EQ(requests[4].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[4].header("Authorization"), "Bearer tok");
}

TEST(SecondmateHttpRequest, ARefusedConnectionIsARequestFailure) {
  // A port that was just free and is closed again: nothing listens there.
  std::string url;
  {
    http::testing::ScriptedHttpServer gone;
    url = gone.url("/api/org/secondmate/health");
  }
  const auto r = secondmate_http_request("GET", url, "", std::nullopt, std::chrono::seconds(10));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("secondmate 请求失败: ")) << r.error();
}

TEST(SecondmateHttpRequest, ALoopbackSecondmateIsNeverReachedThroughAProxy) {
  // A proxy that would see the token of a plain-http request; nothing listens there.
  zelt::testing::ScopedEnv proxy("http_proxy", "http://127.0.0.1:9");
  zelt::testing::ScopedEnv all("all_proxy", "http://127.0.0.1:9");
  zelt::testing::ScopedEnv bypass("no_proxy", std::nullopt);
  zelt::testing::ScopedEnv bypass_upper("NO_PROXY", std::nullopt);
  http::testing::ScriptedHttpServer server;
  server.push(ScriptedResponse::json(200, R"({"ok":true})"));
  const auto r = secondmate_http_request("GET", server.url("/api/org/secondmate/health"), "tok", std::nullopt,
                                         std::chrono::seconds(10));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(server.requests().size(), 1u);
}

class SecondmateProbe : public testing::SecondmateProject {};

TEST_F(SecondmateProbe, HealthRepliesAndRefusals) {
  zelt::testing::ScopedEnv unset("ZELT_SM_PROBE_UNSET", std::nullopt);
  auto disabled = scripted_secondmate("off");
  disabled.enabled = false;
  Secondmate remote{.id = "far", .agent = "dev-agent", .host = "build-box.invalid", .token_env = "ZELT_SM_PROBE_UNSET"};
  write_secondmate_org({scripted_secondmate(), disabled, remote});
  server.push(ScriptedResponse::json(200, R"({"ok":true})"));
  server.push(ScriptedResponse::json(200, R"({"version":"1.2"})"));
  server.push(ScriptedResponse::json(200, R"({"ok":false,"version":"1.2"})"));
  server.push(ScriptedResponse::json(200, R"({"ok":true,"version":"1.2","capabilities":["report","x"],)"
                                          R"("workspace_keys":["project"]})"));

  const auto bare = probe_secondmate(project(), "", "sm1");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_TRUE(bare->starts_with("✅ secondmate `sm1` 可达 · version=- · capabilities=- · workspaces=- · ")) << *bare;
  EXPECT_TRUE(bare->ends_with("ms"));
  EXPECT_EQ(probe_secondmate(project(), "org", "sm1").error(), "health 响应格式错误: missing field `ok`");
  EXPECT_EQ(probe_secondmate(project(), "org", "sm1").error(), "secondmate `sm1` health 返回 not ok");
  const auto full = probe_secondmate(project(), "org", " sm1 ");
  ASSERT_TRUE(full) << full.error();
  EXPECT_TRUE(full->starts_with("✅ secondmate `sm1` 可达 · version=1.2 · capabilities=report,x · workspaces=project · "))
      << *full;

  EXPECT_EQ(probe_secondmate(project(), "org", "off").error(), "secondmate `off` 已禁用");
  EXPECT_EQ(probe_secondmate(project(), "org", "far").error(),
            "secondmate `far` 需要 token_env 指向的环境变量提供 token（非 loopback 拒绝空 token）");
  EXPECT_EQ(probe_secondmate(project(), "org", "nobody").error(), "secondmate `nobody` 未在 org `org` 注册");
  EXPECT_EQ(probe_secondmate(project(), "org", "  ").error(), "secondmate_dispatch 需要 secondmate_id");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/api/org/secondmate/health");
    EXPECT_FALSE(r.header("Authorization"));  // a loopback secondmate without a token
  }
}

}  // namespace
}  // namespace zelt::secondmate
