#include "ai/mcp/http/mcp_http_client.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/mcp/mcp_testing.hpp"
#include "ai/secret_guard/secret_reference.hpp"
#include "ai/secret_guard/secret_registration.hpp"
#include "ai/secret_guard/vault_operations.hpp"
#include "base/http/testing/scripted_http_server.hpp"

namespace zelt::mcp {
namespace {

using http::testing::Chunk;
using http::testing::Pause;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;

config::McpServerConfig http_test_entry(std::string url, std::string token = "") {
  return testing::remote_mcp_entry("remote", std::move(url), std::move(token));
}

ScriptedResponse http_initialize_answer() {
  auto answer = ScriptedResponse::json(
      200, R"({"id":1,"jsonrpc":"2.0","result":{"protocolVersion":"2025-11-25","capabilities":{},)"
           R"("serverInfo":{"name":"s","version":"1"}}})");
  answer.headers.push_back({"Mcp-Session-Id", "session-7"});
  return answer;
}

// The handshake of a server with one page of `tools`.
void push_http_handshake(ScriptedHttpServer& server, const std::string& tools = R"([{"name":"echo"}])") {
  server.push(http_initialize_answer());
  server.push(ScriptedResponse::text(202, ""));
  server.push(ScriptedResponse::json(200, R"({"id":2,"jsonrpc":"2.0","result":{"tools":)" + tools + "}}"));
}

nlohmann::json http_body(const http::testing::RecordedRequest& request) {
  return nlohmann::json::parse(request.body);
}

TEST(McpHttpClient, ConnectsListsEveryPageAndCarriesTheSession) {
  ScriptedHttpServer server;
  server.push(http_initialize_answer());
  server.push(ScriptedResponse::text(202, ""));
  server.push(ScriptedResponse::json(
      200, R"({"id":2,"result":{"tools":[{"name":"a"},{"name":""},{"name":"b"}],"nextCursor":"p2"}})"));
  // The second page comes as an event stream, after a notification of the server.
  server.push(ScriptedResponse::event_stream(
      {Chunk{"data: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/message\"}\n\n"},
       Chunk{"event: message\ndata: {\"id\":3,\"result\":{\"tools\":[{\"name\":\"c\"}],\"nextCursor\":\"p3\"}}\n\n"}}));
  server.push(ScriptedResponse::json(200, R"({"id":4,"result":{"tools":[{"name":"d"}]}})"));
  server.push(ScriptedResponse::text(404, ""));
  server.push(ScriptedResponse::text(200, ""));  // the DELETE of the release
  {
    auto client = McpHttpClient::connect(http_test_entry(server.url("/mcp"), " tok "));
    ASSERT_TRUE(client) << client.error();
    std::vector<std::string> names;
    for (const auto& tool : (*client)->tools()) names.push_back(tool.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_TRUE((*client)->alive());
    EXPECT_EQ((*client)->call_tool("a", {}), std::unexpected(std::string("MCP HTTP 调用失败: HTTP 404 Not Found")));
    EXPECT_FALSE((*client)->alive()) << "a 404 to the session's request: the session is gone";
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 7u);
  EXPECT_EQ(requests[0].header("Accept"), "application/json, text/event-stream");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok");
  EXPECT_FALSE(requests[0].header("Mcp-Session-Id"));
  EXPECT_FALSE(requests[0].header("MCP-Protocol-Version"));
  EXPECT_EQ(http_body(requests[0]).at("params").at("protocolVersion"), "2025-11-25");
  EXPECT_EQ(http_body(requests[1]), nlohmann::json::parse(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
  for (std::size_t i = 1; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i].header("Mcp-Session-Id"), "session-7");
    EXPECT_EQ(requests[i].header("MCP-Protocol-Version"), "2025-11-25");
  }
  EXPECT_EQ(http_body(requests[3]).at("params"), nlohmann::json({{"cursor", "p2"}}));
  EXPECT_EQ(http_body(requests[4]).at("params"), nlohmann::json({{"cursor", "p3"}}));
  EXPECT_EQ(requests[6].method, "DELETE");
}

TEST(McpHttpClient, BearerFormsIncludingVaultReferencesAndARefusedUrl) {
  struct Case {
    std::string token;
    std::optional<std::string> header;
  };
  // One vaulted value the AI may use, one it may not: only the first is put in.
  const std::string usable = secret_guard::vault_register_secret("bearer-usable-9f3", "manual", "manual", "", "", "").id;
  ASSERT_TRUE(secret_guard::vault_set_ai_usable(usable, true));
  const std::string kept = secret_guard::vault_register_secret("bearer-private-9f3", "manual", "manual", "", "", "").id;
  const std::vector<Case> cases = {
      {" " + secret_guard::make_secret_reference(usable) + " ", "Bearer bearer-usable-9f3"},
      {secret_guard::make_secret_reference(kept), "Bearer " + secret_guard::make_secret_reference(kept)},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"  abc  ", "Bearer abc"},
      {"{{secret:sg_not_in_vault}}", "Bearer {{secret:sg_not_in_vault}}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    ScriptedHttpServer server;
    push_http_handshake(server);
    auto client = McpHttpClient::connect(http_test_entry(server.url("/mcp"), c.token));
    ASSERT_TRUE(client) << client.error();
    const auto requests = server.requests();
    const auto header = requests.at(0).header("Authorization");
    EXPECT_EQ(header ? std::optional<std::string>(*header) : std::nullopt, c.header);
  }
  ScriptedHttpServer server;
  EXPECT_EQ(McpHttpClient::connect(http_test_entry(fmt::format("ftp://127.0.0.1:{}/mcp", server.port()))).error(),
            "MCP url 须为 http:// 或 https://");
  EXPECT_EQ(McpHttpClient::connect(http_test_entry("")).error(), "MCP url 为空");
  EXPECT_EQ(server.connection_count(), 0u) << "nothing is sent for a refused address";
}

TEST(McpHttpClient, CallArgumentsResultsAndTimeLimits) {
  ScriptedHttpServer server;
  push_http_handshake(server);
  const auto text_result = [](int id) {
    return ScriptedResponse::json(200, fmt::format(R"({{"id":{},"result":{{"content":[{{"type":"text","text":"ok"}}]}}}})", id));
  };
  for (int id = 3; id <= 6; ++id) server.push(text_result(id));
  server.push(ScriptedResponse::json(
      200, R"({"id":7,"result":{"content":[{"type":"text","text":"broken"}],"isError":true}})"));
  server.push(ScriptedResponse::json(200, R"({"id":8,"error":{"code":-1,"message":"nope"}})"));
  auto slow = text_result(9);
  slow.before_head = {Pause{std::chrono::milliseconds(2500)}};
  server.push(std::move(slow));
  auto client = McpHttpClient::connect(http_test_entry(server.url("/mcp")),
                                       {.connect = std::chrono::seconds(30), .call = std::chrono::seconds(1)});
  ASSERT_TRUE(client) << client.error();

  const std::vector<std::pair<nlohmann::json, std::optional<nlohmann::json>>> forms = {
      {nullptr, std::nullopt},
      {"text", nlohmann::json({{"value", "text"}})},
      {nlohmann::json::array({1, 2}), nlohmann::json({{"value", {1, 2}}})},
      {nlohmann::json({{"k", 1}}), nlohmann::json({{"k", 1}})},
  };
  for (std::size_t i = 0; i < forms.size(); ++i) {
    SCOPED_TRACE(forms[i].first.dump());
    EXPECT_EQ((*client)->call_tool("echo", forms[i].first), "ok");
    const auto params = http_body(server.requests().at(3 + i)).at("params");
    EXPECT_EQ(params.at("name"), "echo");
    if (forms[i].second) EXPECT_EQ(params.at("arguments"), *forms[i].second);
    else EXPECT_FALSE(params.contains("arguments"));
  }
  EXPECT_EQ((*client)->call_tool("echo", {}), std::unexpected(std::string("broken")));
  EXPECT_EQ((*client)->call_tool("echo", {}),
            std::unexpected(std::string(R"(MCP HTTP 调用失败: {"code":-1,"message":"nope"})")));
  EXPECT_EQ((*client)->call_tool("echo", {}), std::unexpected(std::string("MCP HTTP 调用超时（1 秒）")));
  EXPECT_TRUE((*client)->alive()) << "a call over its limit leaves the connection as it was";
}

TEST(McpHttpClient, AHandshakeOverTheLimitTimesOut) {
  ScriptedHttpServer server;
  auto slow = http_initialize_answer();
  slow.before_head = {Pause{std::chrono::milliseconds(2500)}};
  server.push(std::move(slow));
  auto client = McpHttpClient::connect(http_test_entry(server.url("/mcp")), {.connect = std::chrono::seconds(1)});
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error(), "MCP HTTP 连接超时（1 秒）");

  ScriptedHttpServer refusing;
  refusing.push(ScriptedResponse::text(401, ""));
  EXPECT_EQ(McpHttpClient::connect(http_test_entry(refusing.url("/mcp"))).error(),
            "MCP HTTP 握手失败: HTTP 401 Unauthorized");
}

TEST(McpHttpClient, ResultTextRules) {
  struct Case {
    const char* result;
    bool is_error;
    const char* text;
  };
  const std::vector<Case> cases = {
      {R"({"content":[{"type":"text","text":"a"},{"type":"image","data":"x"},{"type":"text","text":"b"}]})", false,
       "a\nb"},
      {R"({"content":[{"type":"image","data":"x"}],"structuredContent":{"z":1,"a":2}})", false, R"({"a":2,"z":1})"},
      {R"({"content":[]})", false, R"({"content":[]})"},
      {R"({"structuredContent":null,"isError":false,"resultType":"complete","content":[],"_meta":{}})", false,
       R"({"resultType":"complete","content":[],"structuredContent":null,"isError":false,"_meta":{}})"},
      {R"({"content":[{"type":"text","text":"boom"}],"isError":true})", true, "boom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    EXPECT_EQ(mcp_call_result_text(nlohmann::json::parse(c.result)), std::make_pair(c.is_error, std::string(c.text)));
  }
}

}  // namespace
}  // namespace zelt::mcp
