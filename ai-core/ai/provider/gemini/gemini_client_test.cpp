// The Gemini client against a scripted service on 127.0.0.1 that answers in Gemini's own wire
// format, blocking ("generateContent") and streamed ("streamGenerateContent" with alt=sse).
#include "ai/provider/gemini/gemini_client.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

#include <nlohmann/json.hpp>

#include "ai/provider/gemini/gemini_request.hpp"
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
using http::testing::Gate;
using http::testing::Pause;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using http::testing::WaitFor;
using nlohmann::json;
using E = StreamEvent;

constexpr const char* kKey = "AIzaSy-test-secret-0123456789";

// A recorded streamed reply: a thought, text, two function calls over two chunks, a safety stop
// in the middle of a chunk that still carries a part, and the usage last.
const char* const kRecordedStream =
    "data: {\"candidates\":[{\"content\":{\"role\":\"model\",\"parts\":[{\"text\":\"Thinking it over.\",\"thought\":true}]}}]}\r\n\r\n"
    "data: {\"candidates\":[{\"content\":{\"role\":\"model\",\"parts\":[{\"text\":\"Reading \"}]}}],\"usageMetadata\":{\"promptTokenCount\":9}}\n\n"
    "data: {\"candidates\":[{\"content\":{\"role\":\"model\",\"parts\":[{\"functionCall\":{\"name\":\"read_file\",\"args\":{\"path\":\"a.txt\"}},\"thoughtSignature\":\"sig-A\"}]}}]}\n\n"
    "data: {\"candidates\":[{\"content\":{\"role\":\"model\",\"parts\":[{\"functionCall\":{\"name\":\"list_dir\",\"args\":{\"path\":\".\"}}}]}}]}\n\n"
    "data: {\"candidates\":[{\"content\":{\"role\":\"model\",\"parts\":[{\"text\":\"cut\"}]},\"finishReason\":\"SAFETY\"}]}\n\n"
    "data: {\"usageMetadata\":{\"promptTokenCount\":12,\"cachedContentTokenCount\":4,\"candidatesTokenCount\":8,\"totalTokenCount\":20}}\n\n";

const std::vector<StreamEvent> kRecordedEvents = {
    {E::ReasoningDelta{"Thinking it over."}},
    {E::TextDelta{"Reading "}},
    {E::ToolCallDelta{"call_0", "read_file", R"({"path":"a.txt"})", "sig-A"}},
    {E::ToolCallDelta{"call_1", "list_dir", R"({"path":"."})", std::nullopt}},
    {E::FinishReason{"content_filter"}},
    {E::Notice{"⚠ Gemini 因安全策略中止（SAFETY）"}},
    {E::TextDelta{"cut"}},
    {E::Usage{TokenUsage{12, 8, 20, 4, 8}}},
};

// The same reply whole, as the blocking method gives it (without the safety stop).
const char* const kRecordedReply = R"({"candidates":[{"content":{"role":"model","parts":[
    {"text":"Thinking it over.","thought":true},{"text":"Reading "},
    {"functionCall":{"name":"read_file","args":{"path":"a.txt"}},"thoughtSignature":"sig-A"},
    {"functionCall":{"name":"list_dir","args":{"path":"."}}}]},"finishReason":"STOP"}],
  "usageMetadata":{"promptTokenCount":12,"cachedContentTokenCount":4,"candidatesTokenCount":8,"totalTokenCount":20}})";

const char* const kThinkingRefusal =
    R"({"error":{"code":400,"message":"Invalid JSON payload received. Unknown name \"thinkingConfig\""}})";
const char* const kStreamRefusal = R"({"error":{"message":"streaming is not supported here"}})";
const char* const kMissingSignature =
    R"({"error":{"code":400,"message":"Function call is missing a thought_signature in functionCall parts."}})";

class GeminiClientTest : public ::testing::Test {
 protected:
  GeminiClientTest() {
    transport = direct_transport();
    transport.stream_timeout = 10s;
    profile.id = "g1";
    profile.base_url = server.url("/");
    profile.model = "gemini-2.5-pro";
    profile.api_key = kKey;
    settings.reasoning_effort = ReasoningEffort::High;
    ChatMessage reply;
    reply.role = "assistant";
    reply.tool_calls = std::vector<ToolCall>{{"call_0", "function", {"read_file", R"({"path":"a.txt"})", std::nullopt}},
                                             {"call_1", "function", {"list_dir", "{}", std::nullopt}}};
    ChatMessage result;
    result.role = "tool";
    result.tool_call_id = "call_0";
    result.name = "read_file";
    result.content = json("contents of a");
    history = {text_message("user", "Read a.txt"), reply, result, text_message("user", "Go on")};
  }

  std::string path(std::string_view method) const {
    return "/v1beta/models/gemini-2.5-pro:" + std::string(method);
  }
  std::string blocking_target() const { return path("generateContent") + "?key=" + kKey; }
  std::string streaming_target() const { return path("streamGenerateContent") + "?alt=sse&key=" + kKey; }
  // The address as error texts show it: without the query that holds the key.
  std::string shown_address() const { return server.url(path("generateContent")); }

  std::expected<CompletionResult, ApiError> call() {
    return gemini_chat(profile, settings, "You are helpful.", history, ToolUse::Off, transport);
  }
  CompletionStream start() {
    return gemini_chat_stream(profile, settings, "You are helpful.", history, ToolUse::Off, cancel, transport);
  }

  json body_of(std::size_t request) const { return json::parse(server.requests().at(request).body); }

  ScriptedHttpServer server;
  ProviderTransport transport;
  ApiProfile profile;
  ProviderSettings settings;
  std::vector<ChatMessage> history;
  CancelFlag cancel = make_cancel_flag();
  std::unique_ptr<ScopedLogCapture> log = std::make_unique<ScopedLogCapture>();
};

TEST_F(GeminiClientTest, A25FlashRequestTakesTheBudgetAndARefusedLevelIsRetried) {
  profile.model = "gemini-2.5-flash";
  settings.reasoning_effort = ReasoningEffort::Medium;
  const std::string refusal =
      R"({"error":{"code":400,"message":"Unable to submit request because thinking_level is not supported by this model.","status":"INVALID_ARGUMENT"}})";
  server.push(ScriptedResponse::json(400, refusal));
  server.push(ScriptedResponse::json(200, R"({"candidates":[{"content":{"role":"model","parts":[{"text":"ok"}]},
      "finishReason":"STOP"}],"usageMetadata":{"promptTokenCount":9,"candidatesTokenCount":2,
      "thoughtsTokenCount":30,"totalTokenCount":41}})"));
  const auto result = call();
  ASSERT_TRUE(result) << fmt_api_error(result.error());
  EXPECT_EQ(result->content, "ok");
  // The thinking counts as output.
  EXPECT_EQ(result->usage, (TokenUsage{9, 32, 41, 0, 9}));
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(body_of(0)["generationConfig"]["thinkingConfig"],
            json::parse(R"({"includeThoughts":true,"thinkingBudget":8192})"));
  EXPECT_FALSE(body_of(1)["generationConfig"].contains("thinkingConfig"));
  EXPECT_EQ(log->messages("ai.gemini"), std::vector<std::string>{"thinkingConfig 不兼容，已移除后重试"});
}

TEST_F(GeminiClientTest, BlockingRequestCarriesTheKeyOnlyInItsQuery) {
  server.push(ScriptedResponse::json(200, kRecordedReply));
  const auto result = call();
  ASSERT_TRUE(result) << fmt_api_error(result.error());
  EXPECT_EQ(result->reasoning_content, "Thinking it over.");
  EXPECT_EQ(result->content, "Reading ");
  EXPECT_EQ(result->finish_reason, "STOP");
  EXPECT_EQ(result->usage, (TokenUsage{12, 8, 20, 4, 8}));
  EXPECT_EQ(result->tool_calls,
            (std::vector<ToolCall>{{"call_0", "function", {"read_file", R"({"path":"a.txt"})", "sig-A"}},
                                   {"call_1", "function", {"list_dir", R"({"path":"."})", std::nullopt}}}));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, blocking_target());
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  for (const auto& header : requests[0].headers) EXPECT_EQ(header.value.find(kKey), std::string::npos) << header.name;
  EXPECT_EQ(body_of(0), json::parse(R"({
    "contents":[
      {"role":"user","parts":[{"text":"Read a.txt"}]},
      {"role":"model","parts":[{"text":""},
        {"functionCall":{"name":"read_file","args":{"path":"a.txt"}},"thoughtSignature":"skip_thought_signature_validator"},
        {"functionCall":{"name":"list_dir","args":{}}}]},
      {"role":"user","parts":[{"functionResponse":{"name":"read_file","response":{"content":"contents of a"}}}]},
      {"role":"user","parts":[{"text":"Go on"}]}],
    "generationConfig":{"maxOutputTokens":12288,"temperature":0.699999988079071,
                        "thinkingConfig":{"includeThoughts":true,"thinkingBudget":24576}},
    "systemInstruction":{"parts":[{"text":"You are helpful."}]}})"));
}

TEST_F(GeminiClientTest, BlockingRequestsAreResentAtMostOnce) {
  const struct {
    const char* name;
    std::vector<ScriptedResponse> script;
    std::vector<std::string> adjustments;  // INFO lines under ai.gemini
    std::string error;                     // empty: the resend succeeds
  } cases[] = {
      {"thinking refused twice", {ScriptedResponse::json(400, kThinkingRefusal), ScriptedResponse::json(400, kThinkingRefusal)},
       {"thinkingConfig 不兼容，已移除后重试"},
       fmt::format("配置错误: HTTP 400: {} (请求: {})", kThinkingRefusal, shown_address())},
      {"thinking refused, then answered", {ScriptedResponse::json(400, kThinkingRefusal), ScriptedResponse::json(200, kRecordedReply)},
       {"thinkingConfig 不兼容，已移除后重试"}, ""},
      {"signature missing, repaired, refused again",
       {ScriptedResponse::json(400, kMissingSignature), ScriptedResponse::json(400, kMissingSignature)},
       {"thoughtSignature 缺失，已为 1 个 functionCall 注入兜底签名后重试"},
       fmt::format("配置错误: HTTP 400: {} (请求: {})", kMissingSignature, shown_address())},
      {"a signature repair uses up the one resend",
       {ScriptedResponse::json(400, kMissingSignature), ScriptedResponse::json(400, kThinkingRefusal)},
       {"thoughtSignature 缺失，已为 1 个 functionCall 注入兜底签名后重试"},
       fmt::format("配置错误: HTTP 400: {} (请求: {})", kThinkingRefusal, shown_address())},
      {"a server error is not resent", {ScriptedResponse::json(503, R"({"error":"overloaded"})")}, {},
       fmt::format("网络错误: HTTP 503: {{\"error\":\"overloaded\"}} (请求: {})", shown_address())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = server.requests().size();
    for (const auto& r : c.script) server.push(r);
    log->clear();
    const auto result = call();
    if (c.error.empty()) {
      ASSERT_TRUE(result) << fmt_api_error(result.error());
      EXPECT_EQ(result->content, "Reading ");
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(fmt_api_error(result.error()), c.error);
    }
    EXPECT_EQ(server.requests().size() - before, c.script.size());
    EXPECT_EQ(log->messages(kLogGemini), c.adjustments);
    if (c.script.size() == 2) {
      // The resend differs only by its repair.
      // (The first call already carries the placeholder, so the repair signs the second.)
      json expected = body_of(before);
      if (c.adjustments[0].starts_with("thinkingConfig"))
        expected["generationConfig"].erase("thinkingConfig");
      else
        expected["contents"][1]["parts"][2]["thoughtSignature"] = "skip_thought_signature_validator";
      EXPECT_EQ(body_of(before + 1), expected);
    }
  }
}

TEST_F(GeminiClientTest, BlockingSafetyStopIsAnError) {
  server.push(ScriptedResponse::json(
      200, R"({"candidates":[{"content":{"parts":[{"text":"partial"}]},"finishReason":"SAFETY"}]})"));
  const auto result = call();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ApiError::Kind::Other);
  EXPECT_EQ(fmt_api_error(result.error()),
            "Gemini 回复被安全过滤器拦截（SAFETY）。请修改对话内容或降低系统指令的严格程度后重试。");
}

TEST_F(GeminiClientTest, StreamedReplyKeepsGoingAfterASafetyStopAndEndsWithUsage) {
  server.push(ScriptedResponse::event_stream_chunks(pieces(kRecordedStream, 41)));
  auto stream = start();
  EXPECT_EQ(all_events(stream), kRecordedEvents);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, streaming_target());
  EXPECT_EQ(log->messages(kLogGemini), std::vector<std::string>{"流式结束原因：SAFETY"});
}

TEST_F(GeminiClientTest, StreamFallsBackToTheBlockingMethodAfterItsOneParameterRetry) {
  server.push(ScriptedResponse::json(400, kThinkingRefusal));
  server.push(ScriptedResponse::json(400, kStreamRefusal));
  server.push(ScriptedResponse::json(200, kRecordedReply));
  auto stream = start();
  EXPECT_EQ(all_events(stream), (std::vector<StreamEvent>{
                                    {E::ReasoningDelta{"Thinking it over."}},
                                    {E::TextDelta{"Reading "}},
                                    {E::ToolCallDelta{"call_0", "read_file", R"({"path":"a.txt"})", "sig-A"}},
                                    {E::ToolCallDelta{"call_1", "list_dir", R"({"path":"."})", std::nullopt}},
                                    {E::Usage{TokenUsage{12, 8, 20, 4, 8}}},
                                }));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, streaming_target());
  EXPECT_EQ(requests[1].target, streaming_target());
  EXPECT_EQ(requests[2].target, blocking_target());
  EXPECT_TRUE(body_of(0)["generationConfig"].contains("thinkingConfig"));
  EXPECT_FALSE(body_of(1)["generationConfig"].contains("thinkingConfig"));
  EXPECT_EQ(body_of(2), body_of(1));
  EXPECT_EQ(log->messages(kLogGemini),
            (std::vector<std::string>{"thinkingConfig 不兼容，已移除后重试(流式)", "流式不支持，已降级为非流式"}));
}

TEST_F(GeminiClientTest, StreamedSignatureRepairGetsExactlyOneResend) {
  server.push(ScriptedResponse::json(400, kMissingSignature));
  server.push(ScriptedResponse::json(400, kMissingSignature));
  auto stream = start();
  const std::string address = server.url(path("streamGenerateContent"));
  EXPECT_EQ(all_events(stream),
            (std::vector<StreamEvent>{
                {E::Error{fmt::format("配置错误: HTTP 400: {} (请求: {})", kMissingSignature, address)}}}));
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[1].target, streaming_target());
  const json resent = body_of(1);
  EXPECT_FALSE(body_of(0)["contents"][1]["parts"][2].contains("thoughtSignature"));
  EXPECT_EQ(resent["contents"][1]["parts"][1]["thoughtSignature"], "skip_thought_signature_validator");
  EXPECT_EQ(resent["contents"][1]["parts"][2]["thoughtSignature"], "skip_thought_signature_validator");

  // A repaired resend that is answered streams as usual.
  server.push(ScriptedResponse::json(400, kMissingSignature));
  server.push(ScriptedResponse::event_stream_chunks({kRecordedStream}));
  auto repaired = start();
  EXPECT_EQ(all_events(repaired), kRecordedEvents);
}

TEST_F(GeminiClientTest, CancelledStreamsEndWithErrorAlone) {
  cancel->store(true);
  server.push(ScriptedResponse::event_stream_chunks({kRecordedStream}));
  auto before_start = start();
  EXPECT_EQ(all_events(before_start), (std::vector<StreamEvent>{{E::Error{"已取消"}}}));

  ScriptedHttpServer slow;
  profile.base_url = slow.url();
  auto gate = std::make_shared<Gate>();
  slow.push(ScriptedResponse::event_stream(
      {Chunk{"data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"Hel\"}]}}]}\n\n"}, WaitFor{gate},
       Chunk{"data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"lo\"}]}}]}\n\n"}}));
  cancel->store(false);
  auto midway = start();
  EXPECT_EQ(midway.receive_for(15s), (StreamEvent{E::TextDelta{"Hel"}}));
  cancel->store(true);
  gate->open();
  EXPECT_EQ(all_events(midway), (std::vector<StreamEvent>{{E::Error{"已取消"}}}));
}

TEST_F(GeminiClientTest, AStreamThatTimesOutAfterSomeTextEndsWithTheTimeoutErrorAlone) {
  transport.stream_timeout = 400ms;
  server.push(ScriptedResponse::event_stream(
      {Chunk{"data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"Hel\"}]}}]}\n\n"}, Pause{5s}}));
  auto cut = start();
  const auto events = all_events(cut);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (StreamEvent{E::TextDelta{"Hel"}}));
  const auto* error = std::get_if<E::Error>(&events[1].value);
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(error->text.starts_with("AI 响应超时（timed out while reading the response body")) << error->text;
  EXPECT_TRUE(error->text.ends_with("）。请重试或缩短请求内容。")) << error->text;
}

TEST_F(GeminiClientTest, RedirectsAreNotFollowedSoTheKeyStaysWithItsHost) {
  ScriptedHttpServer elsewhere;
  ScriptedResponse moved = ScriptedResponse::text(307, "");
  moved.headers.push_back({"Location", elsewhere.url("/v1beta/models/x:generateContent")});
  server.push(moved);
  server.push(moved);
  const auto result = call();
  ASSERT_FALSE(result);
  EXPECT_EQ(fmt_api_error(result.error()), fmt::format("网络错误: HTTP 307 (请求: {})", shown_address()));
  auto stream = start();
  EXPECT_EQ(all_events(stream),
            (std::vector<StreamEvent>{{E::Error{fmt::format("网络错误: HTTP 307 (请求: {})",
                                                            server.url(path("streamGenerateContent")))}}}));
  EXPECT_TRUE(elsewhere.requests().empty());
}

// Failures of every kind, written to the real log file: neither the file nor any error text
// holds the API key.
TEST_F(GeminiClientTest, TheApiKeyReachesNoLogLineAndNoErrorText) {
  log.reset();  // write to the log file itself
  std::string closed_base;
  {
    ScriptedHttpServer gone;
    closed_base = gone.url("/v1beta/");
  }
  std::vector<std::string> texts;
  const auto note = [&](const auto& result) {
    if (!result) texts.push_back(fmt_api_error(result.error()));
  };

  server.push(ScriptedResponse::json(400, kMissingSignature));
  server.push(ScriptedResponse::json(401, R"({"error":"API key not valid"})"));
  note(call());
  server.push(ScriptedResponse::json(200, R"({"candidates":[]})"));
  note(call());
  server.push(ScriptedResponse::json(400, kThinkingRefusal));
  server.push(ScriptedResponse::json(400, kStreamRefusal));
  server.push(ScriptedResponse::json(500, R"({"error":"internal"})"));
  auto failed = start();
  for (const auto& e : all_events(failed))
    if (const auto* error = std::get_if<E::Error>(&e.value)) texts.push_back(error->text);
  server.push(ScriptedResponse::event_stream_chunks({"data: {broken\n\n"}));
  auto broken = start();
  all_events(broken);

  profile.base_url = closed_base;
  note(call());
  auto refused = start();
  for (const auto& e : all_events(refused))
    if (const auto* error = std::get_if<E::Error>(&e.value)) texts.push_back(error->text);

  ASSERT_EQ(texts.size(), 5u);
  for (const auto& text : texts) EXPECT_EQ(text.find(kKey), std::string::npos) << text;
  EXPECT_TRUE(texts[4].starts_with("网络错误: ")) << texts[4];

  std::ifstream in(log::current_log_path());
  const std::string written((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(written.find("API 响应失败 401"), std::string::npos) << written;
  EXPECT_NE(written.find("thoughtSignature 缺失"), std::string::npos) << written;
  EXPECT_NE(written.find("流式 SSE 解析失败"), std::string::npos) << written;
  EXPECT_EQ(written.find(kKey), std::string::npos) << written;
}

}  // namespace
}  // namespace zelt::provider
