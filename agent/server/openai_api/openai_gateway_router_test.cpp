#include "agent/server/openai_api/openai_gateway_router.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "agent/server/openai_api/gateway_services.hpp"
#include "agent/server/openai_api/gateway_settings.hpp"
#include "ai/provider/stream_worker.hpp"
#include "agent/server/openai_api/gateway_server_testing.hpp"
#include "base/http/testing/openai_stream_replies.hpp"

namespace zelt::openai_api {
namespace {

using nlohmann::json;
using testing::GatewayServer;
using testing::kFromLan;
using namespace std::chrono_literals;
namespace scripted = http::testing;

// The data payloads of an event-stream body, in order ("[DONE]" included); keep-alive comments
// are left out.
std::vector<std::string> event_data(const std::string& body) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < body.size()) {
    const std::size_t end = body.find("\n\n", at);
    const std::string event = body.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (event.starts_with("data: ")) out.push_back(event.substr(6));
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return out;
}

std::string json_completion(const std::string& text) {
  return json{{"id", "up-1"},
              {"object", "chat.completion"},
              {"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", text}}}, {"finish_reason", "stop"}}}},
              {"usage", {{"prompt_tokens", 7}, {"completion_tokens", 3}, {"total_tokens", 10}}}}
      .dump();
}

class GatewayRoutes : public GatewayServer {};

// One table for who may use the gateway: tokens, the loopback allowance (with its Host and
// Origin checks against DNS rebinding) and the two switches, on both routes.
TEST_F(GatewayRoutes, AccessMatrix) {
  const struct {
    const char* name;
    std::string api_token;
    bool disabled;
    bool enabled;
    http::Headers headers;
    int status;
    const char* code;  // "" for a pass
  } rows[] = {
      {"no token, loopback", "", false, true, {}, 200, ""},
      {"no token, LAN peer", "", false, true, {kFromLan}, 401, "invalid_api_key"},
      {"no token, rebinding Host", "", false, true, {{"Host", "evil.example:8080"}}, 401, "invalid_api_key"},
      {"no token, foreign Origin", "", false, true, {{"Origin", "http://evil.example"}}, 401, "invalid_api_key"},
      {"no token, loopback Origin", "", false, true, {{"Origin", "http://localhost:5173"}}, 200, ""},
      {"token, loopback without bearer", "x", false, true, {}, 401, "invalid_api_key"},
      {"token, Bearer", "x", false, true, {{"Authorization", "Bearer x"}}, 200, ""},
      {"token, bearer with spaces", "x", false, true, {{"Authorization", "bearer    x  "}}, 200, ""},
      {"token, BEARER", "x", false, true, {{"Authorization", "BEARER x"}}, 401, "invalid_api_key"},
      {"wrong token", "x", false, true, {{"Authorization", "Bearer y"}}, 401, "invalid_api_key"},
      {"admin token is not the API token", "x", false, true, {{"Authorization", "Bearer adm"}, {"x-auth", "adm"}}, 401,
       "invalid_api_key"},
      {"switched off, wrong token", "x", false, false, {{"Authorization", "Bearer y"}}, 401, "invalid_api_key"},
      {"switched off, API token", "x", false, false, {{"Authorization", "Bearer x"}}, 400, "gateway_disabled"},
      {"--no-openai-gateway", "x", true, true, {{"Authorization", "Bearer x"}}, 400, "gateway_disabled"},
      {"--no-openai-gateway, no token", "", true, true, {}, 400, "gateway_disabled"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    config.openai_gateway.enabled = row.enabled;
    save();
    start(GatewayState{row.api_token, row.disabled});
    for (const bool chat_route : {false, true}) {
      SCOPED_TRACE(chat_route ? "chat" : "models");
      if (chat_route && row.status == 200) upstream.push(scripted::ScriptedResponse::json(200, json_completion("ok")));
      const auto reply = chat_route ? chat(hello(), row.headers) : models(row.headers);
      EXPECT_EQ(reply.status, row.status) << reply.body;
      if (*row.code != '\0') {
        EXPECT_EQ(body_of(reply)["error"]["code"], row.code);
        EXPECT_EQ(body_of(reply)["error"]["type"], "invalid_request_error");
      }
    }
  }
  EXPECT_EQ(body_of(models({kFromLan}))["error"]["message"], "Invalid API key");
}

// The framework's refusals of the body come before the access check; the body limit is the
// configured `max_body_bytes`, clamped when the router is built (1000 gives 65536).
TEST_F(GatewayRoutes, BodyRefusalsComeBeforeTheAccessCheck) {
  EXPECT_EQ(gateway_body_limit(1000), 65536u);
  EXPECT_EQ(gateway_body_limit(100000000), 33554432u);
  EXPECT_EQ(gateway_body_limit(4194304), 4194304u);
  config.openai_gateway.max_body_bytes = 1000;
  save();
  start(GatewayState{"x", false}, std::nullopt);
  const auto sized = [](std::size_t content) {
    return json{{"model", "assistant"}, {"messages", {{{"role", "user"}, {"content", std::string(content, 'a')}}}}}.dump();
  };
  const http::Header json_type{"Content-Type", "application/json"};
  const struct {
    const char* name;
    http::Headers headers;
    std::string body;
    int status;
  } rows[] = {
      {"no JSON content type", {{"Content-Type", "text/plain"}}, hello().dump(), 415},
      {"malformed JSON", {json_type}, "{\"model\":", 400},
      {"no model", {json_type}, R"({"messages":[]})", 422},
      {"message without role", {json_type}, R"({"model":"a","messages":[{"content":"x"}]})", 422},
      {"over the limit", {json_type}, sized(70000), 413},
      {"within the limit, no bearer", {json_type}, sized(60000), 401},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto reply = send(http::Method::Post, "/v1/chat/completions", row.headers, row.body);
    EXPECT_EQ(reply.status, row.status) << reply.body.substr(0, 200);
  }
}

TEST_F(GatewayRoutes, ModelListCustomAgentsFirstThenUnshadowedBuiltins) {
  config.custom_agents = {config::AgentProfile{"writer", "Writer", "", "p", std::nullopt},
                          config::AgentProfile{"assistant", "Mine", "", "p", std::nullopt}};
  save();
  start();
  const json list = body_of(models());
  ASSERT_EQ(list["object"], "list");
  ASSERT_GE(list["data"].size(), 3u);
  EXPECT_EQ(list["data"][0]["id"], "writer");
  EXPECT_EQ(list["data"][1]["id"], "assistant");
  std::set<std::string> ids;
  for (const json& entry : list["data"]) {
    EXPECT_EQ(entry["object"], "model");
    EXPECT_EQ(entry["owned_by"], "zelt-agent");
    EXPECT_EQ(entry["created"], list["data"][0]["created"]);
    EXPECT_TRUE(ids.insert(entry["id"].get<std::string>()).second) << entry["id"];
  }
  EXPECT_THAT(models().body, ::testing::StartsWith(R"({"object":"list","data":[{"id":"writer","object":"model","created":)"));
}

TEST_F(GatewayRoutes, BlockingCompletionCarriesTheUpstreamTextIdAndUsage) {
  start();
  upstream.push(scripted::ScriptedResponse::json(200, json_completion("Hello there")));
  const auto reply = chat(hello());
  ASSERT_EQ(reply.status, 200) << reply.body;
  const json completion = body_of(reply);
  EXPECT_TRUE(std::regex_match(completion["id"].get<std::string>(), std::regex("chatcmpl-[0-9a-f]{32}")));
  EXPECT_EQ(completion["object"], "chat.completion");
  EXPECT_EQ(completion["model"], "assistant");
  EXPECT_EQ(completion["choices"][0]["message"], (json{{"role", "assistant"}, {"content", "Hello there"}}));
  EXPECT_EQ(completion["choices"][0]["finish_reason"], "stop");
  EXPECT_EQ(completion["usage"], (json{{"prompt_tokens", 7}, {"completion_tokens", 3}, {"total_tokens", 10}}));
  EXPECT_THAT(reply.body, ::testing::StartsWith(R"({"id":"chatcmpl-)"));
  // The agent's identity prompt went upstream along with the client's message.
  const json sent = json::parse(upstream.requests().at(0).body);
  const std::string last = sent["messages"].back()["content"].get<std::string>();
  EXPECT_TRUE(last.ends_with("\n\nhi")) << last.substr(last.size() - std::min<std::size_t>(last.size(), 40));
  EXPECT_NE(upstream.requests().at(0).body.find("# Identity"), std::string::npos);
}

// A reply with text and tool calls: both in the message, finish "tool_calls"; an empty reply has
// a message with only its role.
TEST_F(GatewayRoutes, BlockingToolCallsAndAnEmptyReply) {
  start();
  const json call = json::parse(R"({"id":"call_7","type":"function","function":{"name":"read_file","arguments":"{}"}})");
  upstream.push(scripted::ScriptedResponse::json(
      200, json{{"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", "let me look"}, {"tool_calls", {call}}}},
                              {"finish_reason", "tool_calls"}}}},
                {"usage", {{"prompt_tokens", 1}, {"completion_tokens", 1}, {"total_tokens", 2}}}}
               .dump()));
  json request = hello();
  request["tools"] = json::array({{{"type", "function"}, {"function", {{"name", "read_file"}}}}});
  auto reply = chat(request);
  ASSERT_EQ(reply.status, 200) << reply.body;
  json choice = body_of(reply)["choices"][0];
  EXPECT_EQ(choice["finish_reason"], "tool_calls");
  EXPECT_EQ(choice["message"], (json{{"role", "assistant"}, {"content", "let me look"}, {"tool_calls", {call}}}));
  EXPECT_EQ(json::parse(upstream.requests().back().body)["tools"], request["tools"]);

  upstream.push(scripted::ScriptedResponse::json(
      200, json{{"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", ""}}}, {"finish_reason", "length"}}}}}.dump()));
  reply = chat(hello());
  choice = body_of(reply)["choices"][0];
  EXPECT_EQ(choice["message"], (json{{"role", "assistant"}}));
  EXPECT_EQ(choice["finish_reason"], "length");
}

TEST_F(GatewayRoutes, StreamedTextAndToolCall) {
  start();
  upstream.push(scripted::text_reply("Hi!"));
  auto reply = chat(hello("assistant", true));
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(http::find_header(reply.headers, "content-type"), "text/event-stream");
  auto data = event_data(reply.body);
  ASSERT_EQ(data.size(), 5u) << reply.body;
  EXPECT_EQ(json::parse(data[0])["choices"][0]["delta"], (json{{"role", "assistant"}}));
  EXPECT_EQ(json::parse(data[1])["choices"][0]["delta"], (json{{"content", "Hi!"}}));
  EXPECT_EQ(json::parse(data[2])["choices"][0]["finish_reason"], "stop");
  EXPECT_EQ(json::parse(data[3])["usage"], (json{{"completion_tokens", 2}, {"prompt_tokens", 10}, {"total_tokens", 12}}));
  EXPECT_EQ(data[4], "[DONE]");

  upstream.push(scripted::tool_reply("call_1", "read_file", R"({"path":"a"})"));
  reply = chat(hello("assistant", true));
  data = event_data(reply.body);
  ASSERT_EQ(data.size(), 5u) << reply.body;
  const json call = json::parse(data[1])["choices"][0]["delta"]["tool_calls"][0];
  EXPECT_EQ(call, json::parse(R"({"function":{"arguments":"{\"path\":\"a\"}","name":"read_file"},"id":"call_1","index":0,"type":"function"})"));
  EXPECT_EQ(json::parse(data[2])["choices"][0]["finish_reason"], "tool_calls");
  EXPECT_EQ(data[4], "[DONE]");
}

TEST_F(GatewayRoutes, UpstreamFailureAfterSomeTextGivesOneErrorEventThenDone) {
  start();
  upstream.push(scripted::ScriptedResponse::event_stream(
      {scripted::Chunk{scripted::data_line({{"choices", {{{"index", 0}, {"delta", {{"content", "par"}}}}}}})},
       scripted::Close{}}));
  const auto reply = chat(hello("assistant", true));
  ASSERT_EQ(reply.status, 200);
  const auto data = event_data(reply.body);
  ASSERT_EQ(data.size(), 4u) << reply.body;
  EXPECT_EQ(json::parse(data[1])["choices"][0]["delta"]["content"], "par");
  const json error = json::parse(data[2]);
  ASSERT_TRUE(error.contains("error")) << data[2];
  EXPECT_EQ(error["error"]["type"], "api_error");
  EXPECT_EQ(data[3], "[DONE]");
}

// A receiver that stops reading after the first piece of the body.
class StopAfterFirstPiece : public http::StreamReceiver {
 public:
  http::StreamControl on_head(const http::ResponseHead&) override { return http::StreamControl::Continue; }
  http::StreamControl on_body(std::string_view bytes) override {
    seen += bytes;
    return seen.find("par") == std::string::npos ? http::StreamControl::Continue : http::StreamControl::Stop;
  }
  std::string seen;
};

TEST_F(GatewayRoutes, AClientThatLeavesEndsTheUpstreamRequest) {
  start();
  auto gate = std::make_shared<scripted::Gate>();
  upstream.push(scripted::ScriptedResponse::event_stream(
      {scripted::Chunk{scripted::data_line({{"choices", {{{"index", 0}, {"delta", {{"content", "par"}}}}}}})},
       scripted::WaitFor{gate},
       scripted::Chunk{scripted::data_line({{"choices", {{{"index", 0}, {"delta", {{"content", "t"}}}}}}})}}));
  StopAfterFirstPiece receiver;
  http::Headers headers = {{"Content-Type", "application/json"}};
  const auto ended = client_.stream(request(http::Method::Post, "/v1/chat/completions", headers, hello("assistant", true).dump()),
                                    receiver);
  ASSERT_TRUE(ended);
  EXPECT_EQ(*ended, http::StreamEnd::Stopped);
  // The provider's worker notices the cancel flag that the writer set when the client left, and
  // ends, without the upstream sending anything more.
  for (int i = 0; i < 500 && provider::running_stream_workers() != 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(provider::running_stream_workers(), 0u);
  gate->open();
}

TEST_F(GatewayRoutes, RateLimitPerUserWithAnInjectedClock) {
  config.openai_gateway.rate_limit_per_min = 2;
  save();
  std::int64_t now = 1'700'000'000;
  gateway_rate_limiter().set_clock([&now] { return now; });
  start();
  // A blank model passes the limiter and is refused after it: no upstream call is needed.
  const auto ask = [&](const std::string& user) {
    return chat(json{{"model", " "}, {"messages", {{{"role", "user"}, {"content", "hi"}}}}, {"user", user}}).status;
  };
  EXPECT_EQ(ask("a"), 400);
  EXPECT_EQ(ask("a"), 400);
  const auto limited = chat(json{{"model", " "}, {"messages", {{{"role", "user"}, {"content", "hi"}}}}, {"user", "a"}});
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(body_of(limited)["error"],
            (json{{"message", "Rate limit exceeded"}, {"type", "rate_limit_error"}, {"code", "rate_limit_exceeded"}}));
  EXPECT_EQ(ask("b"), 400);
  now += 59;
  EXPECT_EQ(ask("a"), 429);
  now += 1;  // the next window
  EXPECT_EQ(ask("a"), 400);
  EXPECT_EQ(ask("a"), 400);
  EXPECT_EQ(ask("a"), 429);
}

TEST_F(GatewayRoutes, ClientModeValidation) {
  start();
  const auto error_of = [&](const json& body) { return body_of(chat(body))["error"]; };
  config.openai_gateway.max_messages = 0;
  save();
  EXPECT_EQ(error_of({{"model", "assistant"}, {"messages", {{{"role", "user"}, {"content", "a"}}, {{"role", "user"}, {"content", "b"}}}}}),
            (json{{"message", "too many messages (max 1)"}, {"type", "invalid_request_error"}, {"code", "messages_too_large"}}));
  config.openai_gateway.max_messages = 256;
  config.openai_gateway.max_content_chars = 10;
  save();
  upstream.push(scripted::ScriptedResponse::json(200, json_completion("ok")));
  EXPECT_EQ(chat({{"model", "assistant"}, {"messages", {{{"role", "user"}, {"content", std::string(900, 'x')}}}}}).status, 200);
  EXPECT_EQ(error_of({{"model", "assistant"}, {"messages", {{{"role", "tool"}, {"content", "r"}}}}})["message"],
            "tool messages must include tool_call_id");
  EXPECT_EQ(error_of({{"model", "assistant"}, {"messages", {{{"role", "system"}, {"content", "s"}}}}})["message"],
            "messages must contain at least one user or tool message");
  EXPECT_EQ(error_of({{"model", "  "}, {"messages", {{{"role", "user"}, {"content", "a"}}}}}),
            (json{{"message", "model is required"}, {"type", "invalid_request_error"}, {"code", "missing_model"}}));
  EXPECT_EQ(error_of({{"model", "nobody"}, {"messages", {{{"role", "user"}, {"content", "a"}}}}})["code"], "model_not_found");
  config.enabled = false;
  save();
  const auto off = chat(hello());
  EXPECT_EQ(off.status, 503);
  EXPECT_EQ(body_of(off)["error"]["code"], "ai_disabled");
}

TEST_F(GatewayRoutes, ServerMode) {
  const provider::GatewayServices installed = gateway_services();
  std::vector<std::string> turns;
  update_gateway_services([&turns](provider::GatewayServices& s) {
    s.run_pool_chat = [&turns](const config::AiConfig&, std::string_view agent, std::string_view key,
                               std::string_view text) -> std::expected<std::string, std::string> {
      turns.push_back(std::string(agent) + "|" + std::string(key) + "|" + std::string(text));
      return "pool says " + std::string(text);
    };
    s.slash_command_reply = [](std::string_view text) -> std::optional<std::string> {
      if (text == "/cost") return "cost: 0";
      return std::nullopt;
    };
  });
  start();
  const http::Headers server_mode = {{"x-zelt-agent-tool-execution", " Server "}};
  auto reply = chat({{"model", "assistant"}, {"messages", {{{"role", "user"}, {"content", "hello"}}}}, {"user", "u/1"}},
                    server_mode);
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(body_of(reply)["choices"][0]["message"]["content"], "pool says hello");
  EXPECT_EQ(body_of(reply)["usage"], (json{{"prompt_tokens", 0}, {"completion_tokens", 0}, {"total_tokens", 0}}));
  ASSERT_EQ(turns.size(), 1u);
  EXPECT_EQ(turns[0], "assistant|openai-assistant-u1|hello");

  const auto error_of = [&](const json& body, http::Headers headers) { return body_of(chat(body, headers))["error"]; };
  EXPECT_EQ(error_of(hello("assistant", true), server_mode)["code"], "stream_not_supported");
  EXPECT_EQ(error_of({{"model", "assistant"},
                      {"messages", {{{"role", "user"}, {"content", "earlier"}}, {{"role", "user"}, {"content", json::array({{{"type", "text"}, {"text", "x"}}})}}}}},
                     server_mode),
            (json{{"message", "messages must contain a non-empty user message"}, {"type", "invalid_request_error"}, {"code", "missing_user_message"}}));
  EXPECT_EQ(error_of({{"model", "  "}, {"messages", {{{"role", "user"}, {"content", "a"}}}}}, server_mode),
            (json{{"message", "Unknown model/agent: "}, {"type", "invalid_request_error"}, {"code", "model_not_found"}}));
  // A slash command the channels answer: a plain completion, also when streaming was asked for.
  reply = chat({{"model", "assistant"}, {"messages", {{{"role", "user"}, {"content", "/cost"}}}}, {"stream", true}}, server_mode);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(body_of(reply)["choices"][0]["message"]["content"], "cost: 0");
  // A header with a byte outside visible ASCII is ignored: the configured default decides.
  config.openai_gateway.default_tool_execution = "SERVER";
  save();
  EXPECT_EQ(error_of(hello("assistant", true), {{"x-zelt-agent-tool-execution", "client\xc3\xa9"}})["code"],
            "stream_not_supported");
  EXPECT_EQ(error_of(hello("assistant", true), {})["code"], "stream_not_supported");
  update_gateway_services([&installed](provider::GatewayServices& s) { s = installed; });
}

// Server mode runs each chat as a turn of the conversation's pooled session against the real
// upstream: the second message of the same user continues the conversation.
TEST_F(GatewayRoutes, ServerModeTurnsContinueThePooledConversation) {
  start();
  const http::Headers server_mode = {{"x-zelt-agent-tool-execution", "server"}};
  const auto ask = [&](const std::string& text, const std::string& user) {
    return chat({{"model", "assistant"}, {"messages", {{{"role", "user"}, {"content", text}}}}, {"user", user}},
                server_mode);
  };
  upstream.push(http::testing::text_reply("first answer"));
  auto reply = ask("remember the word plum", "pool-user-1");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(body_of(reply)["choices"][0]["message"]["content"], "first answer");

  upstream.push(http::testing::text_reply("it was plum"));
  reply = ask("which word?", "pool-user-1");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(body_of(reply)["choices"][0]["message"]["content"], "it was plum");
  const auto requests = upstream.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The model sees the first exchange in the second request.
  EXPECT_NE(requests[1].body.find("remember the word plum"), std::string::npos);
  EXPECT_NE(requests[1].body.find("first answer"), std::string::npos);

  // Another user is another conversation; the help command answers without a turn.
  upstream.push(http::testing::text_reply("hello stranger"));
  reply = ask("which word?", "pool-user-2");
  EXPECT_EQ(body_of(reply)["choices"][0]["message"]["content"], "hello stranger");
  EXPECT_EQ(upstream.requests().back().body.find("remember the word plum"), std::string::npos);
  reply = ask("/help", "pool-user-2");
  EXPECT_EQ(reply.status, 200);
  EXPECT_NE(body_of(reply)["choices"][0]["message"]["content"].get<std::string>().find("/help"), std::string::npos);
  EXPECT_EQ(upstream.requests().size(), 3u);
}

}  // namespace
}  // namespace zelt::openai_api
