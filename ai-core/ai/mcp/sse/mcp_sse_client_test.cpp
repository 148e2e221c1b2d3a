#include "ai/mcp/sse/mcp_sse_client.hpp"

#include <gtest/gtest.h>

#include "ai/mcp/mcp_testing.hpp"
#include "base/http/testing/scripted_http_server.hpp"

namespace zelt::mcp {
namespace {

using http::testing::Chunk;
using http::testing::Gate;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using http::testing::WaitFor;

config::McpServerConfig sse_test_entry(std::string url, std::string token = "") {
  return testing::remote_mcp_entry("events", std::move(url), std::move(token), config::McpTransportKind::Sse);
}

ScriptedResponse sse_accepted() { return ScriptedResponse::text(202, "Accepted"); }

TEST(McpSseClient, ReadsAnswersFromTheStreamAcrossItsOddFormsUntilTheStreamEnds) {
  ScriptedHttpServer server;
  // The whole stream is written at once: the answers wait in the channel until their request.
  server.push(ScriptedResponse::event_stream({
      Chunk{": hello\n\nevent: endpoint\ndata: /messages?session=abc\n\n"},
      Chunk{": keep-alive\n\ndata:     {\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n\n"},
      Chunk{"data: {\"method\":\"notifications/message\",\"jsonrpc\":\"2.0\"}\n\n"},
      Chunk{"data: {\"id\":\"2\",\"jsonrpc\":\"2.0\",\ndata: \"result\":{\"tools\":[{\"name\":\"echo\"},{\"name\":\" \"},"
            "{\"name\":\"add\"}]}}\n\n"},
      Chunk{"event: message\ndata: {\"id\":3,\"result\":{\"content\":[{\"type\":\"text\",\"text\":\"one\"},"
            "{\"type\":\"image\",\"data\":\"AAAA\"},{\"type\":\"text\",\"text\":\"two\"}]}}\n\n"},
      Chunk{"data: {\"id\":4,\"result\":{\"content\":[{\"type\":\"text\",\"text\":\"bad\"}],\"isError\":true}}\n\n"},
      Chunk{"data: {\"id\":5,\"result\":{\"content\":[{\"type\":\"image\",\"data\":\"AAAA\"}]}}\n\n"},
      Chunk{"data: {\"id\":6,\"error\":{\"code\":-32602,\"message\":\"no\"}}\n\n"},
  }));
  for (int i = 0; i < 9; ++i) server.push(sse_accepted());

  auto client = McpSseClient::connect(sse_test_entry(server.url("/sse"), "  tok-1  "));
  ASSERT_TRUE(client) << client.error();
  EXPECT_EQ((*client)->endpoint(), server.url("/messages?session=abc"));
  ASSERT_EQ((*client)->tools().size(), 2u) << "the blank name is skipped";
  EXPECT_EQ((*client)->tools()[1].name, "add");

  EXPECT_EQ((*client)->call_tool("echo", nullptr), "one\ntwo");
  EXPECT_EQ((*client)->call_tool("fail", {{"x", 1}}),
            std::unexpected(std::string(R"({"content":[{"text":"bad","type":"text"}],"isError":true})")));
  EXPECT_EQ((*client)->call_tool("image", {}), R"({"content":[{"data":"AAAA","type":"image"}]})");
  EXPECT_EQ((*client)->call_tool("wrong", {}), std::unexpected(std::string(R"({"code":-32602,"message":"no"})")));
  // The stream ended after the last answer.
  EXPECT_EQ((*client)->call_tool("echo", {}), std::unexpected(std::string("MCP SSE 流结束")));
  EXPECT_EQ((*client)->call_tool("echo", {}), std::unexpected(std::string("MCP SSE 连接已断开")));
  EXPECT_FALSE((*client)->alive());

  const auto requests = server.requests();
  ASSERT_GE(requests.size(), 5u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].header("Accept"), "text/event-stream");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(requests[1].target, "/messages?session=abc");
  EXPECT_EQ(requests[1].header("Accept"), "application/json, text/event-stream");
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(nlohmann::json::parse(requests[1].body).at("method"), "initialize");
  EXPECT_EQ(requests[2].body, R"({"jsonrpc":"2.0","method":"notifications/initialized","params":{}})");
  EXPECT_EQ(requests[4].body, R"({"id":3,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{},"name":"echo"}})");
}

TEST(McpSseClient, TakesAnswersFromThePostBodies) {
  ScriptedHttpServer server;
  auto never = std::make_shared<Gate>();
  server.push(ScriptedResponse::event_stream(
      {Chunk{"event: endpoint\ndata: " + server.url("/post") + "\n\n"}, WaitFor{never}}));
  server.push(ScriptedResponse::json(200, R"({"id":1,"jsonrpc":"2.0","result":{}})"));
  server.push(sse_accepted());
  server.push(ScriptedResponse::json(200, R"({"id":2,"result":{"tools":[{"name":"echo"}]}})"));
  server.push(ScriptedResponse::json(200, R"({"id":"+3","result":{"content":[{"type":"text","text":"hi"}]}})"));
  {
    auto client = McpSseClient::connect(sse_test_entry(server.url("/sse")));
    ASSERT_TRUE(client) << client.error();
    ASSERT_EQ((*client)->tools().size(), 1u);
    EXPECT_EQ((*client)->call_tool("echo", {{"message", "hi"}}), "hi");
    EXPECT_FALSE(server.requests()[0].header("Authorization")) << "no token, no header";
  }
}

TEST(McpSseClient, ConnectFailuresNameTheirCause) {
  struct Case {
    const char* what;
    ScriptedResponse stream;
    std::vector<ScriptedResponse> posts;
    std::string error;
  };
  auto never = std::make_shared<Gate>();
  std::vector<Case> cases;
  cases.push_back({"GET refused", ScriptedResponse::text(404, "nope"), {}, "MCP SSE GET HTTP 404 Not Found"});
  cases.push_back({"no endpoint", ScriptedResponse::event_stream({Chunk{": waiting\n\n"}, WaitFor{never}}), {},
                   "MCP SSE 未收到 endpoint 事件（1 秒）"});
  cases.push_back({"ends first", ScriptedResponse::event_stream({Chunk{"data: {}\n\n"}}), {}, "MCP SSE 流结束"});
  cases.push_back({"initialize refused",
                   ScriptedResponse::event_stream({Chunk{"event: endpoint\ndata: /m\n\n"}, WaitFor{never}}),
                   {ScriptedResponse::json(200, R"({"error":{"code":1},"id":1})")},
                   R"(MCP SSE initialize 错误: {"error":{"code":1},"id":1})"});
  cases.push_back({"POST refused",
                   ScriptedResponse::event_stream({Chunk{"event: endpoint\ndata: /m\n\n"}, WaitFor{never}}),
                   {ScriptedResponse::text(500, "")}, "MCP SSE POST HTTP 500 Internal Server Error"});
  cases.push_back({"no answer",
                   ScriptedResponse::event_stream({Chunk{"event: endpoint\ndata: /m\n\n"}, WaitFor{never}}),
                   {sse_accepted()}, "MCP SSE 等待响应超时（1 秒）"});
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedHttpServer server;
    server.push(std::move(c.stream));
    for (auto& post : c.posts) server.push(std::move(post));
    auto client = McpSseClient::connect(sse_test_entry(server.url("/sse")),
                                        {.endpoint = std::chrono::seconds(1), .connect = std::chrono::seconds(1)});
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error(), c.error);
  }
  EXPECT_EQ(McpSseClient::connect(sse_test_entry("ftp://127.0.0.1/sse")).error(), "MCP url 须为 http:// 或 https://");
}

TEST(McpSseClient, MessageIdsReadAsNumbersOrDecimalTexts) {
  struct Case {
    nlohmann::json message;
    std::optional<std::uint64_t> id;
  };
  const std::vector<Case> cases = {
      {{{"id", 7}}, 7},
      {{{"id", -1}}, UINT64_MAX},
      {{{"id", "42"}}, 42},
      {{{"id", "+42"}}, 42},
      {{{"id", "18446744073709551615"}}, UINT64_MAX},
      {{{"id", "18446744073709551616"}}, std::nullopt},
      {{{"id", ""}}, std::nullopt},
      {{{"id", "+"}}, std::nullopt},
      {{{"id", "4 2"}}, std::nullopt},
      {{{"id", 1.5}}, std::nullopt},
      {{{"id", nullptr}}, std::nullopt},
      {{{"method", "x"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.dump());
    EXPECT_EQ(read_mcp_message_id(c.message), c.id);
  }
}

}  // namespace
}  // namespace zelt::mcp
