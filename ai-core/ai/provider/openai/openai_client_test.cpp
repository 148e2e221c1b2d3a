// The OpenAI-compatible client against a scripted provider on 127.0.0.1 that speaks the real wire
// format. Remote endpoints are reached through the scripted server acting as the HTTP proxy, so
// their addresses keep their endpoint class while every byte still crosses a real socket.
#include "ai/provider/openai/openai_client.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "ai/provider/provider_client_testing.hpp"
#include "ai/provider/provider_log.hpp"
#include "ai/provider/provider_services.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/paths.hpp"
#include "task-governor/governor.hpp"
#include "log/secret_hooks.hpp"

namespace zelt::provider {
namespace {

using namespace std::chrono_literals;
using client_testing::all_events;
using client_testing::data_line;
using client_testing::direct_transport;
using client_testing::pieces;
using http::testing::Chunk;
using http::testing::Close;
using http::testing::Gate;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using http::testing::Step;
using http::testing::WaitFor;
using E = StreamEvent;

constexpr const char* kRemoteBase = "http://api.provider.test/v1";
constexpr const char* kRemoteUrl = "http://api.provider.test/v1/chat/completions";

// A recorded reply: reasoning, text, one tool call whose later fragments carry only the index,
// the finish reason and a usage chunk without choices.
const char* const kRecordedStream =
    "data: {\"id\":\"c1\",\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\",\"reasoning_content\":\"Let me \"}}]}\n\n"
    ": keep-alive\n\n"
    "data: {\"id\":\"c1\",\"choices\":[{\"index\":0,\"delta\":{\"reasoning_content\":\"check.\"}}]}\n\n"
    "data: {\"id\":\"c1\",\"choices\":[{\"index\":0,\"delta\":{\"content\":\"Reading \"}}]}\r\n\r\n"
    "data: {\"id\":\"c1\",\"choices\":[{\"index\":0,\"delta\":{\"content\":\"the file.\"}}]}\n\n"
    "data: {\"id\":\"c1\",\"choices\":[{\"index\":0,\"delta\":{\"tool_calls\":[{\"index\":0,\"id\":\"call_7\",\"type\":\"function\",\"function\":{\"name\":\"read_file\",\"arguments\":\"\"}}]}}]}\n\n"
    "data: {\"id\":\"c1\",\"choices\":[{\"index\":0,\"delta\":{\"tool_calls\":[{\"index\":0,\"function\":{\"arguments\":\"{\\\"path\\\":\"}}]}}]}\n\n"
    "data: {\"id\":\"c1\",\"choices\":[{\"index\":0,\"delta\":{\"tool_calls\":[{\"index\":0,\"function\":{\"arguments\":\"\\\"a.txt\\\"}\"}}]}}]}\n\n"
    "data: {\"id\":\"c1\",\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"tool_calls\"}]}\n\n"
    "data: {\"id\":\"c1\",\"choices\":[],\"usage\":{\"prompt_tokens\":12,\"completion_tokens\":8,\"total_tokens\":20,\"prompt_cache_hit_tokens\":4,\"prompt_cache_miss_tokens\":8}}\n\n"
    "data: [DONE]\n\n";

// The same reply, whole.
const char* const kRecordedReply = R"({"id":"c1","choices":[{"index":0,"message":{"role":"assistant",
  "content":"Reading the file.","reasoning_content":"Let me check.",
  "tool_calls":[{"id":"call_7","type":"function","function":{"name":"read_file","arguments":"{\"path\":\"a.txt\"}"}}]},
  "finish_reason":"tool_calls"}],
  "usage":{"prompt_tokens":12,"completion_tokens":8,"total_tokens":20,"prompt_cache_hit_tokens":4,"prompt_cache_miss_tokens":8}})";

const TokenUsage kRecordedUsage{12, 8, 20, 4, 8};

const std::vector<StreamEvent> kRecordedEvents = {
    {E::ReasoningDelta{"Let me "}},
    {E::ReasoningDelta{"check."}},
    {E::TextDelta{"Reading "}},
    {E::TextDelta{"the file."}},
    {E::ToolCallDelta{"call_7", "read_file", "", std::nullopt}},
    {E::ToolCallDelta{"call_7", "read_file", "{\"path\":", std::nullopt}},
    {E::ToolCallDelta{"call_7", "read_file", "\"a.txt\"}", std::nullopt}},
    {E::FinishReason{"tool_calls"}},
    {E::Usage{kRecordedUsage}},
};

class OpenAiClientTest : public ::testing::Test {
 protected:
  OpenAiClientTest() {
    http::HttpClientOptions options;
    options.proxy.mode = http::ProxyMode::Explicit;
    options.proxy.url = server.url();
    transport.client = std::make_shared<const http::HttpClient>(options);
    transport.request_timeout = 10s;
    transport.stream_timeout = 10s;
    transport.wait = [this](std::chrono::milliseconds d) {
      std::lock_guard lock(mu);
      waits.push_back(d);
    };
    profile.id = "p1";
    profile.base_url = kRemoteBase;
    profile.model = "gpt-4o";
    profile.api_key = "sk-test-key";
    history = {text_message("user", "Read a.txt")};
  }
  ~OpenAiClientTest() override { install_provider_services({}); }

  CompletionStream start(CancelFlag flag = nullptr) {
    return openai_chat_stream(profile, settings, "You are helpful.", history, ToolUse::Off, nullptr,
                              flag ? flag : cancel, transport);
  }

  std::expected<CompletionResult, ApiError> call() {
    return openai_chat(profile, settings, "You are helpful.", history, ToolUse::Off, nullptr, transport);
  }

  nlohmann::json body_of(std::size_t request) const {
    return nlohmann::json::parse(server.requests().at(request).body);
  }

  std::vector<std::chrono::milliseconds> recorded_waits() {
    std::lock_guard lock(mu);
    return waits;
  }

  ScriptedHttpServer server;
  ProviderTransport transport;
  ApiProfile profile;
  ProviderSettings settings;
  std::vector<ChatMessage> history;
  CancelFlag cancel = make_cancel_flag();
  ScopedLogCapture log;
  std::mutex mu;
  std::vector<std::chrono::milliseconds> waits;  // guarded by mu
};

TEST_F(OpenAiClientTest, StreamedReplyYieldsDeltasToolFragmentsAndUsageInOrder) {
  server.push(ScriptedResponse::event_stream_chunks(pieces(kRecordedStream, 37)));
  auto stream = start();
  EXPECT_EQ(all_events(stream), kRecordedEvents);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, kRemoteUrl);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-test-key");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(body_of(0), nlohmann::json::parse(R"({"model":"gpt-4o","stream":true,
      "stream_options":{"include_usage":true},"temperature":0.7,"max_tokens":4096,"messages":[{"role":"system","content":"You are helpful."},
      {"role":"user","content":"Read a.txt"}]})"));
}

TEST_F(OpenAiClientTest, BlockingReplyGivesTheSameResultAsTheStream) {
  server.push(ScriptedResponse::event_stream_chunks(pieces(kRecordedStream, 64)));
  server.push(ScriptedResponse::json(200, kRecordedReply));
  auto stream = start();
  const StreamCollector streamed = collect_stream(stream, 15s);
  const auto blocking = call();

  ASSERT_TRUE(blocking) << fmt_api_error(blocking.error());
  ASSERT_TRUE(streamed.ended());
  EXPECT_EQ(blocking->content, streamed.text());
  EXPECT_EQ(blocking->reasoning_content, streamed.reasoning());
  EXPECT_EQ(blocking->tool_calls, streamed.tool_calls());
  EXPECT_EQ(blocking->finish_reason, streamed.finish_reason());
  EXPECT_EQ(blocking->usage, streamed.usage());
  EXPECT_EQ(server.requests().at(1).target, kRemoteUrl);
  EXPECT_EQ(server.connection_count(), 1u) << "a stream that ended at [DONE] leaves its connection for the next call";
  EXPECT_FALSE(body_of(1).contains("stream"));
  EXPECT_FALSE(body_of(1).contains("stream_options"));
}

// OpenAI's own stream with `include_usage`: every chunk carries "usage": null, and one last chunk
// without choices reports the usage, its cache hits under `prompt_tokens_details`.
TEST_F(OpenAiClientTest, StreamedTurnRecordsTheUsageOfItsFinalChunk) {
  const char* const stream =
      "data: {\"id\":\"chatcmpl-1\",\"object\":\"chat.completion.chunk\",\"created\":1766100000,\"model\":\"gpt-4o-2024-08-06\",\"system_fingerprint\":\"fp_1\",\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\",\"content\":\"\",\"refusal\":null},\"logprobs\":null,\"finish_reason\":null}],\"usage\":null}\n\n"
      "data: {\"id\":\"chatcmpl-1\",\"object\":\"chat.completion.chunk\",\"created\":1766100000,\"model\":\"gpt-4o-2024-08-06\",\"system_fingerprint\":\"fp_1\",\"choices\":[{\"index\":0,\"delta\":{\"content\":\"Hello\"},\"logprobs\":null,\"finish_reason\":null}],\"usage\":null}\n\n"
      "data: {\"id\":\"chatcmpl-1\",\"object\":\"chat.completion.chunk\",\"created\":1766100000,\"model\":\"gpt-4o-2024-08-06\",\"system_fingerprint\":\"fp_1\",\"choices\":[{\"index\":0,\"delta\":{},\"logprobs\":null,\"finish_reason\":\"stop\"}],\"usage\":null}\n\n"
      "data: {\"id\":\"chatcmpl-1\",\"object\":\"chat.completion.chunk\",\"created\":1766100000,\"model\":\"gpt-4o-2024-08-06\",\"system_fingerprint\":\"fp_1\",\"choices\":[],\"usage\":{\"prompt_tokens\":2006,\"completion_tokens\":300,\"total_tokens\":2306,\"prompt_tokens_details\":{\"cached_tokens\":1920,\"audio_tokens\":0},\"completion_tokens_details\":{\"reasoning_tokens\":0,\"audio_tokens\":0,\"accepted_prediction_tokens\":0,\"rejected_prediction_tokens\":0}}}\n\n"
      "data: [DONE]\n\n";
  server.push(ScriptedResponse::event_stream_chunks(pieces(stream, 53)));
  auto reply = start();
  const StreamCollector collected = collect_stream(reply, 15s);
  ASSERT_TRUE(collected.ended());
  EXPECT_EQ(collected.text(), "Hello");
  EXPECT_EQ(collected.usage(), (TokenUsage{2006, 300, 2306, 1920, 86}));
  EXPECT_EQ(body_of(0)["stream_options"], nlohmann::json({{"include_usage", true}}));
}

TEST_F(OpenAiClientTest, StreamEndings) {
  const std::string text_chunk = data_line(R"({"choices":[{"delta":{"content":"hi"}}]})");
  const struct {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<StreamEvent> events;
  } cases[] = {
      {"only the end marker", {"data: [DONE]\n\n"}, {}},
      {"text without usage ends with zero usage", {text_chunk, "data: [DONE]\n\n"},
       {{E::TextDelta{"hi"}}, {E::Usage{TokenUsage{}}}}},
      {"usage null is no usage: the reply goes on and ends with zeros",
       {data_line(R"({"choices":[{"delta":{"content":"a"}}],"usage":null})"),
        data_line(R"({"choices":[{"delta":{"content":"b"}}]})")},
       {{E::TextDelta{"a"}}, {E::TextDelta{"b"}}, {E::Usage{TokenUsage{}}}}},
      {"a last line without line break", {"data: {\"choices\":[],\"usage\":{\"total_tokens\":3}}"},
       {{E::Usage{TokenUsage{0, 0, 3, 0, 0}}}}},
      {"an error chunk ends the stream with its message and no usage",
       {text_chunk,
        data_line(R"({"error":{"message":"Upstream provider overloaded","code":502,"metadata":{"provider_name":"x"}}})"),
        text_chunk},
       {{E::TextDelta{"hi"}}, {E::Error{"Upstream provider overloaded"}}}},
      {"an error chunk without a message", {data_line(R"({"error":{"code":"server_error"}})")},
       {{E::Error{"未知错误"}}}},
      {"data lines without the space after the colon",
       {"data:{\"choices\":[{\"delta\":{\"content\":\"hi\"}}]}\n\n", "data:[DONE]\n\n"},
       {{E::TextDelta{"hi"}}, {E::Usage{TokenUsage{}}}}},
      {"reasoning named reasoning",
       {data_line(R"({"choices":[{"delta":{"reasoning":"thinking…"}}]})"), text_chunk},
       {{E::ReasoningDelta{"thinking…"}}, {E::TextDelta{"hi"}}, {E::Usage{TokenUsage{}}}}},
      {"a streamed tool call without type",
       {data_line(R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"call_1","function":{"name":"ls","arguments":"{}"}}]}}]})")},
       {{E::ToolCallDelta{"call_1", "ls", "{}", std::nullopt}}, {E::Usage{TokenUsage{}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.push(ScriptedResponse::event_stream_chunks(c.chunks));
    auto stream = start();
    EXPECT_EQ(all_events(stream), c.events);
  }
}

TEST_F(OpenAiClientTest, CompatibilityRetriesHappenOncePerRequest) {
  // A DeepSeek model with an effort sends the thinking toggle that some relays refuse.
  profile.model = "deepseek-chat";
  settings.reasoning_effort = ReasoningEffort::High;
  const std::string ok = data_line(R"({"choices":[{"delta":{"content":"ok"}}],"usage":{"total_tokens":1}})");
  const auto reply = [](int status, std::string body) { return ScriptedResponse::json(status, body); };
  const struct {
    const char* name;
    std::vector<ScriptedResponse> script;
    std::size_t requests;
    std::vector<std::string> adjustments;  // INFO lines under ai.openai
    std::string last_event_error;          // empty: the stream succeeds with "ok"
  } cases[] = {
      {"reasoning_content 400 retried unchanged once",
       {reply(400, R"({"error":"missing reasoning_content"})"),
        reply(400, R"({"error":"missing reasoning_content"})")},
       2, {"reasoning_content 400（瞬时），原样重试一次(流式)"},
       R"(配置错误: HTTP 400: {"error":"missing reasoning_content"} (请求: http://api.provider.test/v1/chat/completions))"},
      {"thinking parameters dropped once",
       {reply(400, R"({"error":{"param":"thinking","message":"unknown parameter"}})"),
        reply(400, R"({"error":{"param":"thinking","message":"unsupported"}})")},
       2, {"思考参数不兼容，已移除后重试(流式)"},
       R"(配置错误: HTTP 400: {"error":{"param":"thinking","message":"unsupported"}} (请求: http://api.provider.test/v1/chat/completions))"},
      {"thinking dropped, then the stream works",
       {reply(400, R"({"error":"Unknown parameter: reasoning_effort"})"),
        ScriptedResponse::event_stream_chunks({ok})},
       2, {"思考参数不兼容，已移除后重试(流式)"}, ""},
      {"stream_options refused: dropped, still streaming",
       {reply(400, R"({"error":{"message":"Unrecognized request argument supplied: stream_options","type":"invalid_request_error"}})"),
        ScriptedResponse::event_stream_chunks({ok})},
       2, {"stream_options 不兼容，已移除后重试(流式)"}, ""},
      {"refused again without stream_options: streaming goes too",
       {reply(400, R"({"error":{"message":"Unrecognized request argument supplied: stream_options"}})"),
        reply(400, R"({"error":{"message":"Unrecognized request argument supplied: stream"}})"),
        reply(200, R"({"choices":[{"message":{"content":"ok"}}],"usage":{"total_tokens":1}})")},
       3, {"stream_options 不兼容，已移除后重试(流式)", "流式不支持，已降级为非流式"}, ""},
      {"every adjustment once, in turn",
       {reply(400, R"({"error":"reasoning_content must be passed back; reasoning_effort unsupported"})"),
        reply(400, R"({"error":"reasoning_content must be passed back; reasoning_effort unsupported"})"),
        reply(404, R"({"error":"streaming is not supported"})"),
        reply(200, R"({"choices":[{"message":{"content":"ok"}}],"usage":{"total_tokens":1}})")},
       4,
       {"reasoning_content 400（瞬时），原样重试一次(流式)", "思考参数不兼容，已移除后重试(流式)",
        "流式不支持，已降级为非流式"},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = server.requests().size();
    for (const auto& r : c.script) server.push(r);
    log.clear();
    auto stream = start();
    const auto events = all_events(stream);
    ASSERT_FALSE(events.empty());
    if (c.last_event_error.empty()) {
      EXPECT_EQ(events.front(), (StreamEvent{E::TextDelta{"ok"}}));
      EXPECT_EQ(events.back(), (StreamEvent{E::Usage{TokenUsage{0, 0, 1, 0, 0}}}));
    } else {
      EXPECT_EQ(events, (std::vector<StreamEvent>{{E::Error{c.last_event_error}}}));
    }
    EXPECT_EQ(server.requests().size() - before, c.requests);
    EXPECT_EQ(log.messages(kLogOpenAi), c.adjustments);
    // Each adjusted attempt differs from the one before only by what its adjustment removed.
    const auto first = body_of(before);
    EXPECT_EQ(first["thinking"], nlohmann::json({{"type", "enabled"}}));
    EXPECT_EQ(first["reasoning_effort"], "max");
    for (std::size_t i = before + 1; i < server.requests().size(); ++i) {
      auto expected = body_of(i - 1);
      const std::string& line = c.adjustments.at(i - before - 1);
      if (line.starts_with("思考参数")) {
        expected.erase("thinking");
        expected.erase("reasoning_effort");
      }
      if (line.starts_with("流式不支持")) {
        expected.erase("stream");
        expected.erase("stream_options");
      }
      if (line.starts_with("stream_options")) expected.erase("stream_options");
      EXPECT_EQ(body_of(i), expected) << line;
    }
  }
}

TEST_F(OpenAiClientTest, StreamNotSupportedFallsBackToAPlainReplyAsEvents) {
  server.push(ScriptedResponse::json(404, R"({"error":{"message":"stream mode not supported"}})"));
  server.push(ScriptedResponse::json(200, kRecordedReply));
  auto stream = start();
  EXPECT_EQ(all_events(stream),
            (std::vector<StreamEvent>{
                {E::ReasoningDelta{"Let me check."}},
                {E::TextDelta{"Reading the file."}},
                {E::ToolCallDelta{"call_7", "read_file", "{\"path\":\"a.txt\"}", std::nullopt}},
                {E::Usage{kRecordedUsage}}}));
  EXPECT_EQ(body_of(0)["stream"], true);
  EXPECT_FALSE(body_of(1).contains("stream"));
  EXPECT_FALSE(body_of(1).contains("stream_options"));
}

TEST_F(OpenAiClientTest, TransportFailuresRetryAfterTheDelayThenWithoutStreaming) {
  ScriptedResponse dropped;
  dropped.before_head = {Close{}};
  server.push(dropped);
  server.push(dropped);
  auto fine = ScriptedResponse::json(200, R"({"choices":[{"message":{"content":"late but fine"}}]})");
  // Closed after the reply: a kept connection that the next script drops would be retried by
  // the HTTP library itself, which would blur the count of attempts below.
  fine.close_after = true;
  server.push(fine);
  auto stream = start();
  EXPECT_EQ(all_events(stream),
            (std::vector<StreamEvent>{{E::TextDelta{"late but fine"}}, {E::Usage{TokenUsage{}}}}));
  EXPECT_EQ(recorded_waits(), std::vector<std::chrono::milliseconds>{400ms});
  ASSERT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(body_of(0), body_of(1));
  EXPECT_FALSE(body_of(2).contains("stream"));
  EXPECT_FALSE(body_of(2).contains("stream_options"));
  const auto warnings = log.messages(kLogOpenAi);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_TRUE(warnings[0].starts_with("流式连接异常，error receiving the response; caused by: "));
  EXPECT_TRUE(warnings[0].ends_with("，稍后重试…"));
  EXPECT_EQ(warnings[1], "流式连接失败，已降级为非流式");

  // Once streaming is off, a further failure is reported.
  server.push(dropped);
  server.push(dropped);
  server.push(dropped);
  auto failing = start();
  const auto events = all_events(failing);
  ASSERT_EQ(events.size(), 1u);
  const auto& error = std::get<E::Error>(events[0].value).text;
  EXPECT_TRUE(error.starts_with("网络错误: error receiving the response; caused by: ")) << error;
  EXPECT_EQ(server.requests().size(), 6u);
}

TEST_F(OpenAiClientTest, CancellingBeforeTheFirstLineGivesOnlyTheCancelText) {
  cancel->store(true);
  auto stream = start();
  EXPECT_EQ(all_events(stream), (std::vector<StreamEvent>{{E::Error{"已取消"}}}));
}

TEST_F(OpenAiClientTest, CancellingCutsAStalledStreamShort) {
  // Cancelled while the provider stalls after the first piece: the wait is cut short.
  auto stalled = std::make_shared<Gate>();
  server.push(ScriptedResponse::event_stream(
      {Chunk{data_line(R"({"choices":[{"delta":{"content":"par"}}]})")}, WaitFor{stalled}}));
  auto flag = make_cancel_flag();
  transport.stream_timeout = 60s;
  auto stream = start(flag);
  auto first = stream.receive_for(15s);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (StreamEvent{E::TextDelta{"par"}}));
  const auto cancelled_at = std::chrono::steady_clock::now();
  flag->store(true);
  EXPECT_EQ(all_events(stream), (std::vector<StreamEvent>{{E::Error{"已取消"}}, {E::Usage{TokenUsage{}}}}));
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 5s);
  stalled->open();
}

TEST_F(OpenAiClientTest, StallsAndBrokenStreamsBecomeErrors) {
  auto never = std::make_shared<Gate>();
  const std::string part = data_line(R"({"choices":[{"delta":{"content":"par"}}]})");
  const struct {
    const char* name;
    std::vector<Step> steps;
    std::string prefix;
    bool delta;
  } cases[] = {
      {"stall after a delta", {Chunk{part}, WaitFor{never}}, "流式响应中断（已收到部分内容）: ", true},
      {"stall before any delta", {Chunk{": ping\n\n"}, WaitFor{never}}, "AI 响应超时（", false},
      {"closed in the middle", {Chunk{part}, Close{}},
       "流式响应中断（已收到部分内容）: response body error: connection closed early; caused by: ", true},
  };
  transport.stream_timeout = 400ms;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.push(ScriptedResponse::event_stream(c.steps));
    auto stream = start();
    const auto events = all_events(stream);
    ASSERT_EQ(events.size(), c.delta ? 3u : 1u);
    const auto& error = std::get<E::Error>(events[c.delta ? 1 : 0].value).text;
    EXPECT_TRUE(error.starts_with(c.prefix)) << error;
    if (c.delta) {
      EXPECT_EQ(events[2], (StreamEvent{E::Usage{TokenUsage{}}}));
    }
  }
  never->open();
}

TEST_F(OpenAiClientTest, ErrorStatusesArriveWithTheirDisplayText) {
  const struct {
    int status;
    const char* body;
    const char* shown;
  } cases[] = {
      {401, R"({"error":"bad key"})",
       R"(认证失败: HTTP 401: {"error":"bad key"} (请求: http://api.provider.test/v1/chat/completions))"},
      {429, R"({"retry_after":7})",
       R"(速率限制: HTTP 429: {"retry_after":7} (请求: http://api.provider.test/v1/chat/completions)（等待 7s）)"},
      {503, "", "网络错误: HTTP 503 (请求: http://api.provider.test/v1/chat/completions)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    server.push(ScriptedResponse::json(c.status, c.body));
    server.push(ScriptedResponse::json(c.status, c.body));
    auto stream = start();
    EXPECT_EQ(all_events(stream), (std::vector<StreamEvent>{{E::Error{c.shown}}}));
    const auto blocking = call();
    ASSERT_FALSE(blocking);
    EXPECT_EQ(fmt_api_error(blocking.error()), c.shown);
  }
}

TEST_F(OpenAiClientTest, BlockingCallRetriesOnceWithoutThinkingParameters) {
  profile.model = "deepseek-chat";
  settings.reasoning_effort = ReasoningEffort::Low;
  server.push(ScriptedResponse::json(400, R"({"error":"Unknown parameter: reasoning_effort"})"));
  server.push(ScriptedResponse::json(400, R"({"error":"Unknown parameter: reasoning_effort"})"));
  const auto result = call();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ApiError::Kind::Config);
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_TRUE(body_of(0).contains("thinking"));
  EXPECT_FALSE(body_of(1).contains("thinking"));
  EXPECT_FALSE(body_of(1).contains("reasoning_effort"));
  EXPECT_EQ(log.messages(kLogOpenAi), std::vector<std::string>{"思考参数不兼容，已移除后重试"});

  server.push(ScriptedResponse::json(200, "not json"));
  const auto unreadable = call();
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind, ApiError::Kind::Parse);
}

TEST_F(OpenAiClientTest, RefusedReasoningRequestsLeaveAPrivateMaskedCopy) {
  log::SecretGuardHooks hooks;
  hooks.redact_secrets_in_text = [](std::string_view text) {
    std::string out(text);
    for (std::size_t at; (at = out.find("sk-user-secret")) != std::string::npos;)
      out.replace(at, 14, "[MASKED]");
    return out;
  };
  log::install_secret_guard_hooks(hooks);
  const auto folder = base::data_dir() / "ai" / "debug";
  std::filesystem::remove_all(folder);
  history = {text_message("user", "my key is sk-user-secret")};
  const std::string refusal = R"({"error":"reasoning_content is required for assistant messages"})";
  server.push(ScriptedResponse::json(400, refusal));
  server.push(ScriptedResponse::json(400, refusal));
  auto stream = start();
  const auto events = all_events(stream);
  log::reset_secret_guard_hooks();
  ASSERT_EQ(events.size(), 1u);

  std::vector<std::filesystem::path> saved;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) saved.push_back(entry.path());
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_TRUE(saved[0].filename().string().starts_with("reasoning_400_"));
  struct stat st{};
  ASSERT_EQ(::stat(saved[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(saved[0]);
  const std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content.find("sk-user-secret"), std::string::npos);
  EXPECT_NE(content.find("my key is [MASKED]"), std::string::npos);
  const auto lines = log.messages(kLogProvider);
  EXPECT_NE(std::ranges::find(lines, "[reasoning 诊断] 出站消息形状：#0 system tools=0 reasoning=缺失 "
                                     "content=有; #1 user tools=0 reasoning=缺失 content=有; "),
            lines.end());
  EXPECT_NE(std::ranges::find(lines, "[reasoning 诊断] 完整请求体已存: " + saved[0].string()), lines.end());
  std::filesystem::remove_all(folder);
}

TEST_F(OpenAiClientTest, LocalEndpointsGetThePromptInTheFirstUserMessageAndNoKey) {
  ScriptedHttpServer local;
  http::HttpClientOptions options;
  options.proxy.mode = http::ProxyMode::None;
  transport.client = std::make_shared<const http::HttpClient>(options);
  profile.base_url = local.url("/v1");
  profile.model = "llama-3";
  local.push(ScriptedResponse::event_stream_chunks({"data: [DONE]\n\n"}));
  auto stream = start();
  EXPECT_TRUE(all_events(stream).empty());
  const auto requests = local.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/v1/chat/completions");
  EXPECT_FALSE(requests[0].header("Authorization"));
  EXPECT_EQ(nlohmann::json::parse(requests[0].body)["messages"],
            nlohmann::json::parse(R"([{"role":"user","content":"[系统指令: You are helpful.]\n\nRead a.txt"}])"));
}

TEST_F(OpenAiClientTest, ReasoningModelsGetTheCompletionLimitAndNoTemperature) {
  profile.model = "gpt-5";
  settings.reasoning_effort = ReasoningEffort::Medium;
  server.push(ScriptedResponse::json(200, R"({"choices":[{"message":{"content":"hi"}}]})"));
  server.push(ScriptedResponse::event_stream_chunks({"data: [DONE]\n\n"}));
  ASSERT_TRUE(call());
  auto stream = start();
  all_events(stream);
  for (std::size_t i : {0u, 1u}) {
    SCOPED_TRACE(i);
    const auto body = body_of(i);
    EXPECT_FALSE(body.contains("temperature"));
    EXPECT_FALSE(body.contains("max_tokens"));
    EXPECT_EQ(body["max_completion_tokens"], 4096);
    EXPECT_EQ(body["reasoning_effort"], "medium");
  }
}

TEST_F(OpenAiClientTest, ABlockingToolCallWithoutTypeIsRead) {
  server.push(ScriptedResponse::json(200, R"({"id":"c2","choices":[{"index":0,"message":{"role":"assistant",
      "content":null,"tool_calls":[{"id":"call_9","function":{"name":"list_dir","arguments":"{}"}}]},
      "finish_reason":"tool_calls"}]})"));
  const auto result = call();
  ASSERT_TRUE(result) << fmt_api_error(result.error());
  ASSERT_EQ(result->tool_calls.size(), 1u);
  EXPECT_EQ(result->tool_calls[0].id, "call_9");
  EXPECT_EQ(result->tool_calls[0].type, "function");
  EXPECT_EQ(result->tool_calls[0].function.name, "list_dir");
}

// A call list that does not read as calls (here arguments given as an object) counts as no calls
// at all: the reply's text stands alone rather than running a call half read.
TEST_F(OpenAiClientTest, ABlockingReplyWhoseToolCallsDoNotReadHasNone) {
  server.push(ScriptedResponse::json(200, R"({"id":"c3","choices":[{"index":0,"message":{"role":"assistant",
      "content":"done","tool_calls":[{"id":"call_1","type":"function","function":{"name":"ls","arguments":{"a":1}}},
      {"id":"call_2","type":"function","function":{"name":"ls","arguments":"{}"}}]},"finish_reason":"tool_calls"}]})"));
  const auto result = call();
  ASSERT_TRUE(result) << fmt_api_error(result.error());
  EXPECT_TRUE(result->tool_calls.empty());
  EXPECT_EQ(result->content, "done");
}

TEST_F(OpenAiClientTest, AzureDeploymentsUseTheirAddressAndKeyHeader) {
  profile.base_url = "http://team.openai.azure.com/openai";
  server.push(ScriptedResponse::json(200, R"({"choices":[{"message":{"content":"hi"}}]})"));
  ASSERT_TRUE(call());
  const auto request = server.requests().at(0);
  EXPECT_EQ(request.target,
            "http://team.openai.azure.com/openai/deployments/gpt-4o/chat/completions?api-version=2024-02-01");
  EXPECT_EQ(request.header("api-key"), "sk-test-key");
  EXPECT_FALSE(request.header("Authorization"));
}

TEST_F(OpenAiClientTest, BackgroundCallsHoldAProviderSlotAndADroppedStreamLetsItGo) {
  governor::enter_background_task();
  auto never = std::make_shared<Gate>();
  server.push(ScriptedResponse::event_stream(
      {Chunk{data_line(R"({"choices":[{"delta":{"content":"x"}}]})")}, WaitFor{never}}));
  transport.stream_timeout = 120s;
  {
    auto stream = start();
    ASSERT_TRUE(stream.receive_for(15s));
    EXPECT_EQ(governor::process_governor().provider_slots_in_flight(), 1u);
    // Nobody reads on: dropping the stream must free the worker although the provider stalls.
  }
  // A background call that may run only alone gets its slot once the worker has let go of its.
  auto next = std::async(std::launch::async, [] {
    governor::enter_background_task();
    const bool got = governor::acquire_background_provider_slot({1, 0}).has_value();
    governor::leave_background_task();
    return got;
  });
  ASSERT_EQ(next.wait_for(15s), std::future_status::ready);
  EXPECT_TRUE(next.get());
  never->open();
  governor::leave_background_task();
}

}  // namespace
}  // namespace zelt::provider
