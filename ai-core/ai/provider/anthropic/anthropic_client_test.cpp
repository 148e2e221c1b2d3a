// The Anthropic client against a scripted service on 127.0.0.1 that answers in Anthropic's own
// wire format: whole Messages replies, and event streams with message_start, content blocks,
// ping, message_delta, message_stop and error events.
#include "ai/provider/anthropic/anthropic_client.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

#include <nlohmann/json.hpp>

#include "ai/provider/anthropic/anthropic_request.hpp"
#include "ai/provider/history_preparation.hpp"
#include "ai/provider/provider_client_testing.hpp"
#include "ai/provider/provider_log.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "log/log.hpp"

namespace zelt::provider {
namespace {

using namespace std::chrono_literals;
using client_testing::all_events;
using client_testing::data_line;
using client_testing::direct_transport;
using client_testing::pieces;
using http::testing::Chunk;
using http::testing::Pause;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using nlohmann::json;
using E = StreamEvent;

constexpr const char* kKey = "sk-ant-api03-test-secret-0123456789";

// A recorded stream: signed thinking, text, one tool call whose input arrives in two fragments, a ping,
// the usage split between message_start and message_delta.
const char* const kRecordedStream =
    "event: message_start\n"
    "data: {\"type\":\"message_start\",\"message\":{\"id\":\"msg_1\",\"type\":\"message\",\"role\":\"assistant\",\"content\":[],\"model\":\"claude-sonnet-4-5\",\"stop_reason\":null,\"usage\":{\"input_tokens\":10,\"cache_creation_input_tokens\":3,\"cache_read_input_tokens\":5,\"output_tokens\":1}}}\n\n"
    "event: content_block_start\n"
    "data: {\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":\"thinking\",\"thinking\":\"\"}}\n\n"
    "event: content_block_delta\n"
    "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"thinking_delta\",\"thinking\":\"Let me look.\"}}\n\n"
    "event: content_block_delta\n"
    "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"signature_delta\",\"signature\":\"s\"}}\n\n"
    "event: content_block_stop\n"
    "data: {\"type\":\"content_block_stop\",\"index\":0}\n\n"
    "event: ping\n"
    "data: {\"type\": \"ping\"}\n\n"
    "event: content_block_start\n"
    "data: {\"type\":\"content_block_start\",\"index\":1,\"content_block\":{\"type\":\"text\",\"text\":\"\"}}\n\n"
    "event: content_block_delta\n"
    "data: {\"type\":\"content_block_delta\",\"index\":1,\"delta\":{\"type\":\"text_delta\",\"text\":\"Reading \"}}\r\n\r\n"
    "event: content_block_delta\n"
    "data: {\"type\":\"content_block_delta\",\"index\":1,\"delta\":{\"type\":\"text_delta\",\"text\":\"now.\"}}\n\n"
    "event: content_block_stop\n"
    "data: {\"type\":\"content_block_stop\",\"index\":1}\n\n"
    "event: content_block_start\n"
    "data: {\"type\":\"content_block_start\",\"index\":2,\"content_block\":{\"type\":\"tool_use\",\"id\":\"toolu_1\",\"name\":\"read_file\",\"input\":{}}}\n\n"
    "event: content_block_delta\n"
    "data: {\"type\":\"content_block_delta\",\"index\":2,\"delta\":{\"type\":\"input_json_delta\",\"partial_json\":\"{\\\"path\\\": \"}}\n\n"
    "event: content_block_delta\n"
    "data: {\"type\":\"content_block_delta\",\"index\":2,\"delta\":{\"type\":\"input_json_delta\",\"partial_json\":\"\\\"a.txt\\\"}\"}}\n\n"
    "event: content_block_stop\n"
    "data: {\"type\":\"content_block_stop\",\"index\":2}\n\n"
    "event: message_delta\n"
    "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"tool_use\",\"stop_sequence\":null},\"usage\":{\"output_tokens\":2}}\n\n"
    "event: message_stop\n"
    "data: {\"type\":\"message_stop\"}\n\n";

const TokenUsage kRecordedUsage{18, 2, 20, 5, 13};

const std::vector<StreamEvent> kRecordedEvents = {
    {E::ReasoningDelta{"Let me look."}},
    {E::TextDelta{"Reading "}},
    {E::TextDelta{"now."}},
    {E::ToolCallDelta{"toolu_1", "read_file", "{\"path\": ", "s"}},
    {E::ToolCallDelta{"toolu_1", "read_file", "\"a.txt\"}", std::nullopt}},
    {E::Usage{kRecordedUsage}},
};

// The same reply whole.
const char* const kRecordedReply = R"({"id":"msg_1","type":"message","role":"assistant","model":"claude-sonnet-4-5",
  "content":[{"type":"thinking","thinking":"Let me look.","signature":"s"},{"type":"text","text":"Reading now."},
             {"type":"tool_use","id":"toolu_1","name":"read_file","input":{"path":"a.txt"}}],
  "stop_reason":"tool_use",
  "usage":{"input_tokens":10,"cache_creation_input_tokens":3,"cache_read_input_tokens":5,"output_tokens":2}})";

const char* const kThinkingRefusal =
    R"({"type":"error","error":{"type":"invalid_request_error","param":"thinking","message":"unknown parameter"}})";
const char* const kStreamRefusal =
    R"({"type":"error","error":{"type":"invalid_request_error","message":"stream: not supported by this gateway"}})";

class AnthropicClientTest : public ::testing::Test {
 protected:
  AnthropicClientTest() {
    transport = direct_transport();
    profile.id = "a1";
    profile.base_url = server.url("/v1/");
    profile.model = "claude-sonnet-4-5";
    profile.api_key = kKey;
    settings.reasoning_effort = ReasoningEffort::Low;
    history = {text_message("user", "Read a.txt")};
  }

  std::expected<CompletionResult, ApiError> call() {
    return anthropic_chat(profile, settings, "You are helpful.", history, ToolUse::Off, transport);
  }
  CompletionStream start() {
    return anthropic_chat_stream(profile, settings, "You are helpful.", history, ToolUse::Off, cancel, transport);
  }
  std::string address() const { return server.url("/v1/messages"); }

  json body_of(std::size_t request) const { return json::parse(server.requests().at(request).body); }

  ScriptedHttpServer server;
  ProviderTransport transport;
  ApiProfile profile;
  ProviderSettings settings;
  std::vector<ChatMessage> history;
  CancelFlag cancel = make_cancel_flag();
  std::unique_ptr<ScopedLogCapture> log = std::make_unique<ScopedLogCapture>();
};

TEST_F(AnthropicClientTest, StreamedReplyYieldsDeltasToolFragmentsAndTheWholeUsage) {
  server.push(ScriptedResponse::event_stream_chunks(pieces(kRecordedStream, 53)));
  auto stream = start();
  EXPECT_EQ(all_events(stream), kRecordedEvents);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/messages");
  EXPECT_EQ(requests[0].header("x-api-key"), kKey);
  EXPECT_EQ(requests[0].header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(requests[0].header("Authorization"));
  EXPECT_EQ(body_of(0), json::parse(R"({"model":"claude-sonnet-4-5","max_tokens":4096,"stream":true,
    "messages":[{"role":"user","content":"Read a.txt"}],
    "system":[{"type":"text","text":"You are helpful.","cache_control":{"type":"ephemeral"}}],
    "thinking":{"type":"enabled","budget_tokens":3072}})"));
}

TEST_F(AnthropicClientTest, BlockingReplyGivesTheSameResultAsTheStream) {
  server.push(ScriptedResponse::event_stream_chunks({kRecordedStream}));
  server.push(ScriptedResponse::json(200, kRecordedReply));
  auto stream = start();
  const StreamCollector streamed = collect_stream(stream, 15s);
  const auto blocking = call();
  ASSERT_TRUE(blocking) << fmt_api_error(blocking.error());
  ASSERT_TRUE(streamed.ended());
  EXPECT_EQ(blocking->content, streamed.text());
  EXPECT_EQ(blocking->reasoning_content, streamed.reasoning());
  EXPECT_EQ(blocking->usage, streamed.usage());
  ASSERT_EQ(streamed.tool_calls().size(), 1u);
  EXPECT_EQ(json::parse(blocking->tool_calls.at(0).function.arguments),
            json::parse(streamed.tool_calls()[0].function.arguments));
  EXPECT_EQ(blocking->tool_calls[0].id, streamed.tool_calls()[0].id);
  EXPECT_EQ(blocking->tool_calls[0].function.thought_signature, "s");
  EXPECT_EQ(streamed.tool_calls()[0].function.thought_signature, "s");
  EXPECT_FALSE(body_of(1).contains("stream"));
}

TEST_F(AnthropicClientTest, BlockingThinkingRefusalIsResentOnceWithoutThinking) {
  const struct {
    const char* name;
    std::vector<ScriptedResponse> script;
    std::string error;  // empty: the resend succeeds
  } cases[] = {
      {"refused twice", {ScriptedResponse::json(400, kThinkingRefusal), ScriptedResponse::json(400, kThinkingRefusal)},
       fmt::format("配置错误: HTTP 400: {} (请求: {})", kThinkingRefusal, address())},
      {"refused, then answered", {ScriptedResponse::json(400, kThinkingRefusal), ScriptedResponse::json(200, kRecordedReply)},
       ""},
      {"other errors are not resent", {ScriptedResponse::json(529, R"({"type":"error","error":{"type":"overloaded_error"}})")},
       fmt::format("网络错误: HTTP 529: {} (请求: {})", R"({"type":"error","error":{"type":"overloaded_error"}})",
                   address())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = server.requests().size();
    for (const auto& r : c.script) server.push(r);
    log->clear();
    const auto result = call();
    if (c.error.empty()) {
      ASSERT_TRUE(result) << fmt_api_error(result.error());
      EXPECT_EQ(result->content, "Reading now.");
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(fmt_api_error(result.error()), c.error);
    }
    ASSERT_EQ(server.requests().size() - before, c.script.size());
    EXPECT_TRUE(body_of(before).contains("thinking"));
    if (c.script.size() == 2) {
      json expected = body_of(before);
      expected.erase("thinking");
      EXPECT_EQ(body_of(before + 1), expected);
      EXPECT_EQ(log->messages(kLogAnthropic), std::vector<std::string>{"thinking 参数不兼容，已移除后重试"});
    }
  }
}

TEST_F(AnthropicClientTest, StreamFallsBackToAPlainReplyOnceWhenStreamingIsRefused) {
  server.push(ScriptedResponse::json(400, kStreamRefusal));
  server.push(ScriptedResponse::json(200, kRecordedReply));
  auto stream = start();
  EXPECT_EQ(all_events(stream), (std::vector<StreamEvent>{
                                    {E::ReasoningDelta{"Let me look."}},
                                    {E::TextDelta{"Reading now."}},
                                    {E::ToolCallDelta{"toolu_1", "read_file", R"({"path":"a.txt"})", "s"}},
                                    {E::Usage{kRecordedUsage}},
                                }));
  ASSERT_EQ(server.requests().size(), 2u);
  json expected = body_of(0);
  expected.erase("stream");
  EXPECT_EQ(body_of(1), expected);
  EXPECT_EQ(log->messages(kLogAnthropic), std::vector<std::string>{"流式不支持，已降级为非流式"});

  // Streaming is dropped once, and so is thinking.
  server.push(ScriptedResponse::json(400, kStreamRefusal));
  server.push(ScriptedResponse::json(400, kStreamRefusal));
  server.push(ScriptedResponse::json(400, kThinkingRefusal));
  server.push(ScriptedResponse::json(400, kThinkingRefusal));
  auto twice = start();
  EXPECT_EQ(all_events(twice), (std::vector<StreamEvent>{{E::Error{
                                   fmt::format("配置错误: HTTP 400: {} (请求: {})", kStreamRefusal, address())}}}));
  auto thinking = start();
  EXPECT_EQ(all_events(thinking), (std::vector<StreamEvent>{{E::Error{
                                      fmt::format("配置错误: HTTP 400: {} (请求: {})", kThinkingRefusal, address())}}}));
  EXPECT_EQ(server.requests().size(), 6u);
  EXPECT_TRUE(body_of(4).contains("thinking"));
  EXPECT_FALSE(body_of(5).contains("thinking"));
}

// The assistant message a turn keeps of a streamed reply.
ChatMessage assistant_reply(const StreamCollector& reply) {
  ChatMessage m;
  m.role = "assistant";
  m.content = json(reply.text());
  if (!reply.reasoning().empty()) m.reasoning_content = reply.reasoning();
  m.tool_calls = reply.tool_calls();
  return m;
}

ChatMessage tool_result(const std::string& id, const std::string& text) {
  ChatMessage m = text_message("tool", text);
  m.tool_call_id = id;
  m.name = "read_file";
  return m;
}

TEST_F(AnthropicClientTest, ATwoRoundToolTurnSendsTheSignedThinkingBackFirst) {
  server.push(ScriptedResponse::event_stream_chunks(pieces(kRecordedStream, 41)));
  auto first = start();
  const StreamCollector round_one = collect_stream(first, 15s);
  ASSERT_TRUE(round_one.ended());
  history.push_back(assistant_reply(round_one));
  history.push_back(tool_result("toolu_1", "hello"));

  server.push(ScriptedResponse::event_stream_chunks(
      {data_line(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"It says hello."}})"),
       data_line(R"({"type":"message_stop"})")}));
  auto second = start();
  all_events(second);
  const json body = body_of(1);
  EXPECT_EQ(body["thinking"], json::parse(R"({"type":"enabled","budget_tokens":3072})"));
  EXPECT_EQ(body["messages"], json::parse(R"([
    {"role":"user","content":"Read a.txt"},
    {"role":"assistant","content":[
      {"type":"thinking","thinking":"Let me look.","signature":"s"},
      {"type":"text","text":"Reading now."},
      {"type":"tool_use","id":"toolu_1","name":"read_file","input":{"path":"a.txt"}}]},
    {"role":"user","content":[{"type":"tool_result","tool_use_id":"toolu_1","content":"hello"}]}])"));

  // The same history on a blocking call (prepared by the failover layer) sends the same.
  server.push(ScriptedResponse::json(200, kRecordedReply));
  std::vector<ChatMessage> prepared = history;
  prepare_history_for_model(prepared, profile, settings);
  ASSERT_TRUE(anthropic_chat(profile, settings, "You are helpful.", prepared, ToolUse::Off, transport));
  EXPECT_EQ(body_of(2)["messages"], body["messages"]);
  EXPECT_TRUE(body_of(2).contains("thinking"));
}

TEST_F(AnthropicClientTest, AToolRoundWithoutStoredThinkingGoesWithoutThinking) {
  ChatMessage older = text_message("assistant", "");
  older.tool_calls = std::vector<ToolCall>{ToolCall{"toolu_9", "function", {"read_file", "{}", std::nullopt}}};
  older.reasoning_content = "thought elsewhere";
  history.push_back(older);
  history.push_back(tool_result("toolu_9", "hello"));
  server.push(ScriptedResponse::event_stream_chunks({data_line(R"({"type":"message_stop"})")}));
  auto stream = start();
  all_events(stream);
  const json body = body_of(0);
  EXPECT_FALSE(body.contains("thinking"));
  EXPECT_EQ(body["messages"][1], json::parse(R"({"role":"assistant","content":[
      {"type":"tool_use","id":"toolu_9","name":"read_file","input":{}}]})"));
  EXPECT_EQ(log->messages(kLogAnthropic), std::vector<std::string>{"历史工具轮缺少 thinking 块，本次请求不开启 thinking"});
}

TEST_F(AnthropicClientTest, ARefusedThinkingBlockIsRetriedWithoutThinking) {
  const std::string refusal =
      R"({"type":"error","error":{"type":"invalid_request_error","message":"messages.1.content.0.type: Expected `thinking` or `redacted_thinking`, but found `tool_use`. When `thinking` is enabled, a final `assistant` message must start with a thinking block (preceeding the lastmost set of `tool_use` and `tool_result` blocks). We recommend you include thinking blocks from previous turns. To avoid this requirement, disable `thinking`."}})";
  ChatMessage signed_round = text_message("assistant", "");
  signed_round.tool_calls = std::vector<ToolCall>{ToolCall{"toolu_1", "function", {"read_file", "{}", "sig"}}};
  signed_round.reasoning_content = "Let me look.";
  history.push_back(signed_round);
  history.push_back(tool_result("toolu_1", "hello"));

  server.push(ScriptedResponse::json(400, refusal));
  server.push(ScriptedResponse::event_stream_chunks(
      {data_line(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"ok"}})"),
       data_line(R"({"type":"message_stop"})")}));
  auto stream = start();
  EXPECT_EQ(all_events(stream), (std::vector<StreamEvent>{{E::TextDelta{"ok"}}, {E::Usage{TokenUsage{}}}}));
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_TRUE(body_of(0).contains("thinking"));
  EXPECT_EQ(body_of(0)["messages"][1]["content"][0]["type"], "thinking");
  EXPECT_FALSE(body_of(1).contains("thinking"));
  EXPECT_EQ(body_of(1)["messages"][1], json::parse(R"({"role":"assistant","content":[
      {"type":"tool_use","id":"toolu_1","name":"read_file","input":{}}]})"));
  EXPECT_EQ(log->messages(kLogAnthropic), std::vector<std::string>{"thinking 参数不兼容，已移除后重试(流式)"});

  // The blocking entry does the same.
  server.push(ScriptedResponse::json(400, refusal));
  server.push(ScriptedResponse::json(200, kRecordedReply));
  std::vector<ChatMessage> prepared = history;
  prepare_history_for_model(prepared, profile, settings);
  ASSERT_TRUE(anthropic_chat(profile, settings, "You are helpful.", prepared, ToolUse::Off, transport));
  EXPECT_TRUE(body_of(2).contains("thinking"));
  EXPECT_FALSE(body_of(3).contains("thinking"));
  EXPECT_EQ(body_of(3)["messages"], body_of(1)["messages"]);
}

TEST_F(AnthropicClientTest, ToolCallsWithoutParametersAndAnEmptySystemPrompt) {
  // A tool without parameters as the service streams it: an empty input and one empty fragment.
  server.push(ScriptedResponse::event_stream_chunks({
      data_line(R"({"type":"content_block_start","index":0,"content_block":{"type":"tool_use","id":"toolu_2","name":"list_tasks","input":{}}})"),
      data_line(R"({"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta","partial_json":""}})"),
      data_line(R"({"type":"content_block_stop","index":0})"),
      data_line(R"({"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"toolu_3","name":"read_file","input":{"path":"b.txt"}}})"),
      data_line(R"({"type":"content_block_stop","index":1})"),
      data_line(R"({"type":"message_stop"})"),
  }));
  auto stream = anthropic_chat_stream(profile, settings, "", history, ToolUse::Off, cancel, transport);
  const StreamCollector reply = collect_stream(stream, 15s);
  ASSERT_EQ(reply.tool_calls().size(), 2u);
  EXPECT_EQ(reply.tool_calls()[0].function.arguments, "{}");
  EXPECT_EQ(reply.tool_calls()[1].function.arguments, R"({"path":"b.txt"})");
  EXPECT_FALSE(body_of(0).contains("system"));
}

TEST_F(AnthropicClientTest, StreamEndings) {
  const std::string text = data_line(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hi"}})");
  const std::string delta_usage = data_line(R"({"type":"message_delta","usage":{"output_tokens":7}})");
  const struct {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<StreamEvent> events;
  } cases[] = {
      {"data ends without message_stop", {text, delta_usage}, {{E::TextDelta{"Hi"}}, {E::Usage{TokenUsage{0, 7, 7, 0, 0}}}}},
      {"an error event ends it without usage",
       {text, data_line(R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})"), delta_usage},
       {{E::TextDelta{"Hi"}}, {E::Error{"Overloaded"}}}},
      {"nothing after message_stop counts", {data_line(R"({"type":"message_stop"})"), text}, {{E::Usage{TokenUsage{}}}}},
      {"an empty stream still reports usage", {": nothing\n\n"}, {{E::Usage{TokenUsage{}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.push(ScriptedResponse::event_stream_chunks(c.chunks));
    auto stream = start();
    EXPECT_EQ(all_events(stream), c.events);
  }
}

TEST_F(AnthropicClientTest, CancelledAndTimedOutStreamsReportTheCountsSoFar) {
  cancel->store(true);
  server.push(ScriptedResponse::event_stream_chunks({kRecordedStream}));
  auto cancelled = start();
  EXPECT_EQ(all_events(cancelled), (std::vector<StreamEvent>{{E::Error{"已取消"}}, {E::Usage{TokenUsage{}}}}));

  ScriptedHttpServer slow;
  profile.base_url = slow.url("/v1");
  cancel->store(false);
  transport.request_timeout = 400ms;
  slow.push(ScriptedResponse::event_stream(
      {Chunk{data_line(R"({"type":"message_start","message":{"usage":{"input_tokens":4,"output_tokens":1}}})")},
       Chunk{data_line(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hel"}})")},
       Pause{5s}}));
  auto cut = start();
  const auto events = all_events(cut);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], (StreamEvent{E::TextDelta{"Hel"}}));
  const auto* error = std::get_if<E::Error>(&events[1].value);
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(error->text.starts_with("AI 响应超时（timed out while reading the response body")) << error->text;
  EXPECT_EQ(events[2], (StreamEvent{E::Usage{TokenUsage{4, 1, 5, 0, 4}}}));
}

TEST_F(AnthropicClientTest, RedirectsAreNotFollowedSoTheKeyStaysWithItsHost) {
  ScriptedHttpServer elsewhere;
  ScriptedResponse moved = ScriptedResponse::text(307, "");
  moved.headers.push_back({"Location", elsewhere.url("/v1/messages")});
  server.push(moved);
  server.push(moved);
  const auto result = call();
  ASSERT_FALSE(result);
  EXPECT_EQ(fmt_api_error(result.error()), fmt::format("网络错误: HTTP 307 (请求: {})", address()));
  auto stream = start();
  EXPECT_EQ(all_events(stream),
            (std::vector<StreamEvent>{{E::Error{fmt::format("网络错误: HTTP 307 (请求: {})", address())}}}));
  EXPECT_TRUE(elsewhere.requests().empty());
}

// Failures of every kind, written to the real log file: neither the file nor any error text
// holds the API key.
TEST_F(AnthropicClientTest, TheApiKeyReachesNoLogLineAndNoErrorText) {
  log.reset();  // write to the log file itself
  std::vector<std::string> texts;
  const auto note = [&](const auto& result) {
    if (!result) texts.push_back(fmt_api_error(result.error()));
  };
  const auto note_stream = [&](CompletionStream stream) {
    for (const auto& e : all_events(stream))
      if (const auto* error = std::get_if<E::Error>(&e.value)) texts.push_back(error->text);
  };

  server.push(ScriptedResponse::json(401, R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})"));
  note(call());
  server.push(ScriptedResponse::json(400, kThinkingRefusal));
  server.push(ScriptedResponse::json(400, kThinkingRefusal));
  note(call());
  server.push(ScriptedResponse::json(400, kStreamRefusal));
  server.push(ScriptedResponse::json(500, "upstream failure"));
  note_stream(start());
  {
    ScriptedHttpServer gone;
    profile.base_url = gone.url("/v1");
  }
  note(call());
  note_stream(start());

  ASSERT_EQ(texts.size(), 5u);
  for (const auto& text : texts) EXPECT_EQ(text.find(kKey), std::string::npos) << text;

  std::ifstream in(log::current_log_path());
  const std::string written((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(written.find("API 响应失败 401"), std::string::npos) << written;
  EXPECT_NE(written.find("thinking 参数不兼容"), std::string::npos) << written;
  EXPECT_NE(written.find("流式不支持"), std::string::npos) << written;
  EXPECT_EQ(written.find(kKey), std::string::npos) << written;
}

}  // namespace
}  // namespace zelt::provider
