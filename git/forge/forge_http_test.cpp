#include "git/forge/forge_http.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/http/testing/closed_port.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "git/forge/testing/loopback_forge.hpp"
#include "log/log.hpp"

namespace zelt::git {
namespace {

using http::Method;
using http::testing::Gate;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using http::testing::WaitFor;

constexpr std::string_view kUnauthorized =
    "令牌无效或已过期（401）—— 到 Git 面板「⚙ 设置」重新填 token；若刚填过仍报此错，也可能是**这个动作不被允许**"
    "（自己审自己的 MR / 已经审过 / MR 已合并关闭）";

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

bool log_holds(std::string_view text) {
  for (const auto& line : log::read_main_log_tail(80))
    if (line.find("[forge]") != std::string::npos && line.find(text) != std::string::npos) return true;
  return false;
}

TEST(ForgeHosts, KindsAndAddressesFromHosts) {
  const struct {
    const char* host;
    ForgeKind kind;
    const char* api;
    const char* graphql;
  } cases[] = {
      {"github.com", ForgeKind::GitHub, "https://api.github.com", "https://api.github.com/graphql"},
      {"  https://github.com/  ", ForgeKind::GitHub, "https://api.github.com", "https://api.github.com/graphql"},
      // The exact comparison: in capitals the public host is an Enterprise host.
      {"GitHub.com", ForgeKind::GitHub, "https://GitHub.com/api/v3", "https://GitHub.com/api/graphql"},
      {"github.example.org", ForgeKind::GitHub, "https://github.example.org/api/v3",
       "https://github.example.org/api/graphql"},
      {"http://gitlab.example.org:8443//", ForgeKind::GitLab, "https://gitlab.example.org:8443/api/v4",
       "https://gitlab.example.org:8443/api/graphql"},
      // A self-hosted GitLab whose name mentions GitHub is taken for GitHub, an Enterprise host
      // that does not for GitLab.
      {"MyGitHubMirror.corp", ForgeKind::GitHub, "https://MyGitHubMirror.corp/api/v3",
       "https://MyGitHubMirror.corp/api/graphql"},
      {"code.corp", ForgeKind::GitLab, "https://code.corp/api/v4", "https://code.corp/api/graphql"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(forge_kind(c.host), c.kind);
    EXPECT_EQ(forge_api_base(c.kind, c.host), c.api);
    EXPECT_EQ(forge_graphql_endpoint(c.kind, c.host), c.graphql);
  }
  EXPECT_EQ(normalize_forge_host(" https://http://x/ "), "http://x");
  EXPECT_EQ(forge_kind("github.com", " GitLab "), ForgeKind::GitLab);
  EXPECT_EQ(forge_kind("code.corp", "github"), ForgeKind::GitHub);
}

TEST(ForgeHosts, ThePublicServiceComesFromTheSettings) {
  zelt::testing::ScopedEnv web("ZELT_GITHUB_WEB_HOST", std::string("github.test"));
  zelt::testing::ScopedEnv api("ZELT_GITHUB_API_URL", std::string("http://127.0.0.1:9/"));
  EXPECT_EQ(forge_api_base(ForgeKind::GitHub, "github.test"), "http://127.0.0.1:9");
  EXPECT_EQ(forge_graphql_endpoint(ForgeKind::GitHub, "github.test"), "http://127.0.0.1:9/graphql");
  EXPECT_EQ(forge_api_base(ForgeKind::GitHub, "github.com"), "https://github.com/api/v3");
}

TEST(ForgeHosts, TheWebHostMayBeWrittenAsABaseAddress) {
  const struct {
    std::optional<std::string> value;
    const char* url;
    const char* host;
  } cases[] = {
      {std::nullopt, "https://github.com", "github.com"},
      {" github.test ", "https://github.test", "github.test"},
      {" http://127.0.0.1:8080/ ", "http://127.0.0.1:8080", "127.0.0.1:8080"},
      {"HTTPS://git.example.com", "https://git.example.com", "git.example.com"},
      {"https://", "https://github.com", "github.com"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    const zelt::testing::ScopedEnv env("ZELT_GITHUB_WEB_HOST", c.value);
    EXPECT_EQ(github_public_web_base().url(), c.url);
    EXPECT_EQ(github_public_web_host(), c.host);
  }
}

class ForgeRequest : public ::testing::Test {
 protected:
  ForgeResult call(ForgeKind kind, Method method = Method::Get, std::optional<nlohmann::json> body = std::nullopt,
                   std::string token = "tok-1") {
    return forge_request(kind, "forge.test", method, server.url("/api/thing"), body, token);
  }
  ScriptedHttpServer server;
};

TEST_F(ForgeRequest, StatusesBecomeValuesOrMessages) {
  const std::string chinese = repeat("错", 400);
  const struct {
    int status;
    std::string body;
    ForgeResult expected;
  } cases[] = {
      {200, "", nlohmann::json()},
      {200, " \n\t", nlohmann::json()},
      {204, "", nlohmann::json()},
      {201, R"({"number": 3})", nlohmann::json{{"number", 3}}},
      {401, "", std::unexpected(std::string(kUnauthorized))},
      {401, "401 Unauthorized", std::unexpected(std::string(kUnauthorized))},
      {401, R"({"message":"Bad credentials"})",
       std::unexpected(std::string(
           R"(服务端拒绝（401）：{"message":"Bad credentials"} —— 也可能是令牌无效/过期；这几种情况服务端都回 401，以它这句话为准)"))},
      {403, "rate limited", std::unexpected(std::string("无权限或触发限流（403）—— 检查 token 的 read_api/repo 权限；rate limited"))},
      {404, "{}", std::unexpected(std::string("仓库不存在或 token 看不到它（404）—— 检查 host/owner/repo 与 token 范围"))},
      {429, "", std::unexpected(std::string("请求过于频繁（429）—— 稍后再试（本面板不轮询）"))},
      {502, "bad gateway",
       std::unexpected(std::string("对方服务端错误（502）—— 这不是你的操作或令牌的问题（改用例：列表/评论/审批多半仍正常），"
                                   "重试通常也一样；需要查**服务端**日志。原文：bad gateway"))},
      {418, "teapot", std::unexpected(std::string("HTTP 418: teapot"))},
      // Cut by characters, never inside one.
      {400, chinese, std::unexpected("HTTP 400: " + repeat("错", 180))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    SCOPED_TRACE(c.body.substr(0, 40));
    server.push(ScriptedResponse::json(c.status, c.body));
    EXPECT_EQ(call(ForgeKind::GitHub, c.status == 204 ? Method::Delete : Method::Get), c.expected);
  }
  EXPECT_TRUE(log_holds("GET " + server.url("/api/thing") + " → HTTP 418 teapot"));
  EXPECT_TRUE(log_holds("→ HTTP 400 " + repeat("错", 60)));
}

TEST_F(ForgeRequest, AnAnswerThatIsNotJsonIsAParseFailure) {
  for (const char* body : {"<html>", "{} trailing"}) {
    SCOPED_TRACE(body);
    server.push(ScriptedResponse::json(200, body));
    const auto result = call(ForgeKind::GitLab);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("响应解析失败: ")) << result.error();
  }
}

TEST_F(ForgeRequest, EachForgeGetsItsOwnHeadersAndTheBodyAsJson) {
  server.push(ScriptedResponse::json(200, "{}"));
  server.push(ScriptedResponse::json(200, "{}"));
  ASSERT_TRUE(call(ForgeKind::GitHub, Method::Post, nlohmann::json{{"title", "t"}}));
  ASSERT_TRUE(call(ForgeKind::GitLab, Method::Get));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);

  const http::Headers github = {{"Host", server.host()},
                                {"Accept", "application/vnd.github+json"},
                                {"User-Agent", "Pelora-Zelt"},
                                {"Authorization", "Bearer tok-1"},
                                {"Content-Type", "application/json"},
                                {"Content-Length", "13"}};
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].headers, github);
  EXPECT_EQ(nlohmann::json::parse(requests[0].body), (nlohmann::json{{"title", "t"}}));

  const http::Headers gitlab = {{"Host", server.host()}, {"PRIVATE-TOKEN", "tok-1"}};
  EXPECT_EQ(requests[1].headers, gitlab);
}

TEST_F(ForgeRequest, ARedirectToAnotherOriginCarriesNoToken) {
  ScriptedHttpServer elsewhere;
  for (const ForgeKind kind : {ForgeKind::GitHub, ForgeKind::GitLab}) {
    auto moved = ScriptedResponse::json(302, "");
    moved.headers.push_back({"Location", elsewhere.url("/landing")});
    server.push(moved);
    elsewhere.push(ScriptedResponse::json(200, "[]"));
    EXPECT_EQ(call(kind), nlohmann::json::array());
  }
  const auto landed = elsewhere.requests();
  ASSERT_EQ(landed.size(), 2u);
  for (const auto& request : landed) {
    EXPECT_FALSE(request.header("Authorization"));
    EXPECT_FALSE(request.header("PRIVATE-TOKEN"));
  }
}

TEST_F(ForgeRequest, TransportFailuresGiveTheHostTheDetailAndAHint) {
  const std::uint16_t closed = http::testing::closed_loopback_port();
  const auto refused = forge_request(ForgeKind::GitLab, "forge.test", Method::Get,
                                     "http://127.0.0.1:" + std::to_string(closed) + "/api/v4/user", std::nullopt, "t");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("请求失败（forge.test）：")) << refused.error();
  EXPECT_TRUE(refused.error().ends_with("\n👉 **连接被拒绝** —— 端口不对或服务没起")) << refused.error();
  EXPECT_TRUE(log_holds("GET http://127.0.0.1:" + std::to_string(closed) + "/api/v4/user → 请求失败（forge.test）："));

  const auto unresolved =
      forge_request(ForgeKind::GitLab, "nowhere.invalid", Method::Get, "http://nowhere.invalid/", std::nullopt, "t");
  ASSERT_FALSE(unresolved);
  EXPECT_TRUE(unresolved.error().ends_with("\n👉 **域名解析失败** —— 检查 host 拼写与网络/DNS")) << unresolved.error();

  auto gate = std::make_shared<Gate>();
  auto stalled = ScriptedResponse::json(200, "{}");
  stalled.before_head.push_back(WaitFor{gate});
  server.push(stalled);
  const auto timed_out = forge_request(ForgeKind::GitHub, "forge.test", Method::Get, server.url("/slow"), std::nullopt,
                                       "t", ForgeRequestOptions{.ca_file = std::nullopt, .timeout = std::chrono::seconds(1)});
  gate->open();
  ASSERT_FALSE(timed_out);
  EXPECT_TRUE(timed_out.error().ends_with("\n👉 **超时** —— 网络不通或服务无响应")) << timed_out.error();
}

TEST_F(ForgeRequest, ATokenThatWouldSplitAHeaderIsRefusedBeforeSending) {
  const std::string tokens[] = {"abc\r\nX-Injected: 1", "abc\ndef", std::string("abc\0def", 7)};
  for (const auto& token : tokens) {
    for (const ForgeKind kind : {ForgeKind::GitHub, ForgeKind::GitLab}) {
      const auto result = call(kind, Method::Get, std::nullopt, token);
      ASSERT_FALSE(result);
      EXPECT_TRUE(result.error().starts_with("请求失败（forge.test）：")) << result.error();
      EXPECT_EQ(result.error().find("abc"), std::string::npos) << "the token must not reach the message";
    }
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(ForgeTls, CertificateFaultsGetTheirHints) {
  if (!testing::loopback_certificate()) GTEST_SKIP() << "the openssl tool could not make a certificate";
  testing::LoopbackForge forge(ForgeKind::GitLab);
  forge.answer("/user", R"({"username":"dave"})");
  const std::string url = "https://" + forge.host() + "/api/v4/user";
  // Trusted through the test's anchor.
  EXPECT_EQ(forge_request(ForgeKind::GitLab, forge.host(), Method::Get, url, std::nullopt, "t", forge.options()),
            (nlohmann::json{{"username", "dave"}}));

  const auto untrusted = forge_request(ForgeKind::GitLab, forge.host(), Method::Get, url, std::nullopt, "t");
  ASSERT_FALSE(untrusted);
  EXPECT_TRUE(untrusted.error().ends_with("\n👉 服务器证书**不受信任**（自签名或证书链不全）—— 装好 CA，或改用 http/SSH"))
      << untrusted.error();

  const std::string by_name = "https://localhost:" + std::to_string(forge.server().port()) + "/api/v4/user";
  const auto mismatch = forge_request(ForgeKind::GitLab, "localhost", Method::Get, by_name, std::nullopt, "t", forge.options());
  ASSERT_FALSE(mismatch);
  EXPECT_TRUE(mismatch.error().ends_with("\n👉 证书里的主机名**与访问地址不匹配** —— 检查 host 写法（含端口/别名）"))
      << mismatch.error();
  EXPECT_EQ(forge.requests().size(), 1u);
}

TEST(ForgeTransportText, CausesAreShownOnceAndHintsFollowTheirOrder) {
  http::TransportError repeated;
  repeated.message = "error connecting to the server";
  repeated.cause = "error connecting to the server";
  repeated.os_error = "Connection refused";
  EXPECT_EQ(describe_transport_error(repeated),
            "error connecting to the server · Connection refused\n👉 **连接被拒绝** —— 端口不对或服务没起");

  http::TransportError plain;
  plain.message = "HTTP transfer failed";
  plain.cause = "something odd";
  EXPECT_EQ(describe_transport_error(plain), "HTTP transfer failed · something odd");

  const struct {
    const char* text;
    std::optional<std::string> hint;
  } cases[] = {
      {"SSL certificate problem: certificate has EXPIRED", "服务器 HTTPS 证书**已过期** —— 续期证书，或（仅自建实例、确认可信时）改用 http/SSH"},
      {"SSL certificate problem: self-signed certificate", "服务器证书**不受信任**（自签名或证书链不全）—— 装好 CA，或改用 http/SSH"},
      {"unable to get local issuer certificate", "服务器证书**不受信任**（自签名或证书链不全）—— 装好 CA，或改用 http/SSH"},
      {"Hostname mismatch", "证书里的主机名**与访问地址不匹配** —— 检查 host 写法（含端口/别名）"},
      {"Could not resolve host: x.invalid", "**域名解析失败** —— 检查 host 拼写与网络/DNS"},
      {"dns error: failed to lookup address", "**域名解析失败** —— 检查 host 拼写与网络/DNS"},
      // A refusal that also timed out: the earlier rule wins.
      {"Connection refused; timeout", "**连接被拒绝** —— 端口不对或服务没起"},
      {"Operation timed out after 1000 milliseconds", "**超时** —— 网络不通或服务无响应"},
      {"Couldn't connect to server · Network is unreachable", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(transport_error_hint(c.text), c.hint);
  }
}

}  // namespace
}  // namespace zelt::git
