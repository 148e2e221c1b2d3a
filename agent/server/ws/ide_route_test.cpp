#include "agent/server/ws/ide_route.hpp"

#include <gtest/gtest.h>

#include "agent/server/access.hpp"

namespace zelt::server {
namespace {

const HeaderList kHandshake = {{"Connection", "keep-alive, Upgrade"},
                               {"Upgrade", "websocket"},
                               {"Sec-WebSocket-Version", "13"},
                               {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                               {"Host", "127.0.0.1:9"}};

Request upgrade_request(std::string peer, HeaderList extra, std::string query = "") {
  Request r;
  r.path = "/v1/ide/connect";
  r.query = std::move(query);
  r.peer_address = std::move(peer);
  r.headers = kHandshake;
  for (auto& h : extra) r.headers.push_back(std::move(h));
  loopback_scope_middleware(r);
  return r;
}

TEST(IdeOriginTest, AdmitsOnlyLoopbackHosts) {
  const struct {
    std::optional<const char*> origin;
    bool admitted;
  } cases[] = {
      {std::nullopt, true},
      {"", true},
      {"   ", true},
      {"http://localhost:5173", true},
      {"HTTP://LOCALHOST:5173", true},
      {"http://127.0.0.2:8080", true},
      {"http://[::1]:3000", true},
      {"vscode-webview://localhost/x", true},
      {"http://[::2]:3000", false},
      {"null", false},
      {"NULL", false},
      {"file:///home/u/index.html", false},
      {"localhost", false},
      {"http://localhost.evil.example", false},
      {"http://user@localhost", false},
      {"http://10.0.0.1", false},
      {"http://128.0.0.1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin.value_or("(no header)"));
    HeaderList headers;
    if (c.origin) headers.emplace_back("Origin", *c.origin);
    EXPECT_EQ(origin_is_loopback(headers), c.admitted);
  }
  // A value with a byte outside the visible range counts as no header.
  EXPECT_TRUE(origin_is_loopback({{"Origin", "http://evil\x01.example"}}));
}

TEST(IdeTokenTest, BearerOrQueryTokenElseLoopbackWithoutAToken) {
  const struct {
    const char* name;
    const char* api_token;
    HeaderList headers;
    std::optional<std::string> query_token;
    bool loopback;
    bool admitted;
  } cases[] = {
      {"right bearer, wrong query", "k", {{"Authorization", "Bearer k"}}, "x", false, true},
      {"wrong bearer, right query", "k", {{"Authorization", "Bearer x"}}, "k", false, true},
      {"query only", "k", {}, "k", false, true},
      {"nothing", "k", {}, std::nullopt, true, false},
      {"bearer of spaces", "k", {{"Authorization", "Bearer    "}}, std::nullopt, true, false},
      {"no API token, loopback", "", {}, std::nullopt, true, true},
      {"no API token, LAN with a token", "", {{"Authorization", "Bearer k"}}, "k", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_ws_token(c.api_token, c.headers, c.query_token, c.loopback), c.admitted);
  }
}

TEST(IdeQueryTest, ReadsTheFourParameters) {
  auto read = read_ide_connect_query("client=pad%20x&version=&capabilities=done.payload.v1,a&other=1&token=t+1");
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(read->client, "pad x");
  EXPECT_EQ(read->version, "");  // an empty value stays empty
  EXPECT_EQ(read->capabilities, "done.payload.v1,a");
  EXPECT_EQ(read->token, "t 1");
  EXPECT_FALSE(read_ide_connect_query("client=a&client=b").has_value());
  // Decoded as every query of the server: an escape that is not one stays as written, bytes that
  // are not UTF-8 become U+FFFD.
  EXPECT_EQ(read_ide_connect_query("client=%zz").value().client, "%zz");
  EXPECT_EQ(read_ide_connect_query("client=a%FF").value().client, "a\uFFFD");
  EXPECT_FALSE(read_ide_connect_query("").value().client.has_value());
}

TEST(IdeQueryTest, NamesMatchExactlyAndARepeatedOneRefusesTheQuery) {
  using Q = IdeConnectQuery;
  const struct {
    const char* query;
    std::optional<std::string> token, client, capabilities;
    const char* refusal;  // null: read
  } cases[] = {
      {"", std::nullopt, std::nullopt, std::nullopt, nullptr},
      {"token=k&shape=round", "k", std::nullopt, std::nullopt, nullptr},
      {"Token=k", std::nullopt, std::nullopt, std::nullopt, nullptr},
      {"capabilities=done%2Cpayload", std::nullopt, std::nullopt, "done,payload", nullptr},
      {"token", "", std::nullopt, std::nullopt, nullptr},
      {"token=a&client=c&token=b", std::nullopt, std::nullopt, std::nullopt, "duplicate field `token`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const Result<Q> read = read_ide_connect_query(c.query);
    if (c.refusal) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message, c.refusal);
      continue;
    }
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->token, c.token);
    EXPECT_EQ(read->client, c.client);
    EXPECT_EQ(read->capabilities, c.capabilities);
    EXPECT_FALSE(read->version);
  }
}

TEST(IdeUpgradeTest, RefusesInTheDocumentedOrder) {
  IdeRouteState with_token{.api_token = "k"};
  IdeRouteState without_token{};
  const struct {
    const char* name;
    Request request;
    const IdeRouteState* state;
    int status;
  } cases[] = {
      {"no handshake", [] { Request r = upgrade_request("127.0.0.1", {}); r.headers.clear(); return r; }(), &with_token, 400},
      {"twice the client", upgrade_request("127.0.0.1", {}, "client=a&client=b"), &with_token, 400},
      {"foreign origin and no token", upgrade_request("127.0.0.1", {{"Origin", "http://evil.example"}}), &with_token, 403},
      {"no token", upgrade_request("127.0.0.1", {}), &with_token, 401},
      {"LAN peer without an API token", upgrade_request("192.168.1.5", {}), &without_token, 401},
      {"bearer", upgrade_request("192.168.1.5", {{"Authorization", "Bearer k"}}), &with_token, 101},
      {"loopback without an API token", upgrade_request("127.0.0.1", {}), &without_token, 101},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Response r = ws_upgrade(c.request, *c.state);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(static_cast<bool>(r.upgrade), c.status == 101);
    if (c.status == 403 || c.status == 401) {
      EXPECT_EQ(r.body, "");
    }
  }
  EXPECT_EQ(with_token.connections->size(), 0u);  // nothing registered before the socket is taken over
}

}  // namespace
}  // namespace zelt::server
