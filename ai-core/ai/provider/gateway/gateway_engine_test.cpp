#include "ai/provider/gateway/gateway_engine.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ai/provider/failover.hpp"
#include "ai/provider/provider_log.hpp"
#include "base/http/testing/scripted_http_server.hpp"

namespace zelt::provider {
namespace {

using nlohmann::json;
using Event = StreamEvent;

// What a stream run sends, collected; the client never leaves.
struct CollectedItems {
  std::vector<GatewayStreamItem> items;
  GatewayStreamOutput output() {
    return {[this](GatewayStreamItem&& item) {
              items.push_back(std::move(item));
              return true;
            },
            [] { return true; }};
  }
};

// Runs the stream over `events` (then the channel closes) and collects what it sent.
class GatewayStreamTest : public ::testing::Test {
 protected:
  std::vector<GatewayStreamItem> run(std::vector<Event> events, bool stream_usage = true, bool cancel_first = false) {
    auto channel = std::make_shared<StreamChannel>();
    for (auto& e : events) channel->send(std::move(e));
    channel->close();
    if (cancel_first) cancel->store(true);
    CompletionStream stream(channel);
    CollectedItems collected;
    run_gateway_stream("chatcmpl-1", "assistant", 1700000000, stream, cancel, collected.output(), [stream_usage] {
      config::OpenAiGatewaySettings s;
      s.stream_usage = stream_usage;
      return s;
    });
    return std::move(collected.items);
  }
  static std::vector<json> chunks(const std::vector<GatewayStreamItem>& items) {
    std::vector<json> out;
    for (const auto& i : items)
      if (auto* c = std::get_if<GatewayStreamItem::Chunk>(&i.value)) out.push_back(json::parse(c->json));
    return out;
  }
  static json delta(const json& chunk) { return chunk["choices"][0]["delta"]; }

  CancelFlag cancel = make_cancel_flag();
};

TEST_F(GatewayStreamTest, TextToolCallAndUsageEndWithClosingUsageChunkAndDone) {
  const auto out = run({Event{Event::TextDelta{"Hi"}}, Event{Event::ReasoningDelta{"think"}},
                        Event{Event::ToolCallDelta{"call_1", "read", "{\"p\":", "sig"}},
                        Event{Event::FinishReason{"length"}}, Event{Event::Notice{"n"}},
                        Event{Event::Usage{TokenUsage{10, 5, 15, 3, 7}}}, Event{Event::TextDelta{"late"}}});
  ASSERT_EQ(out.size(), 7u);
  EXPECT_EQ(std::get<GatewayStreamItem::Chunk>(out[0].value).json,
            R"({"id":"chatcmpl-1","object":"chat.completion.chunk","created":1700000000,"model":"assistant",)"
            R"("choices":[{"index":0,"delta":{"role":"assistant"}}]})");
  const auto c = chunks(out);
  EXPECT_EQ(delta(c[1]), (json{{"content", "Hi"}}));
  EXPECT_EQ(delta(c[2]), (json{{"reasoning_content", "think"}}));
  EXPECT_EQ(std::get<GatewayStreamItem::Chunk>(out[3].value).json.find("sig"), std::string::npos);
  EXPECT_EQ(delta(c[3]), json::parse(R"({"tool_calls":[{"function":{"arguments":"{\"p\":","name":"read"},)"
                                     R"("id":"call_1","index":0,"type":"function"}]})"));
  EXPECT_EQ(delta(c[4]), json::object());
  EXPECT_EQ(c[4]["choices"][0]["finish_reason"], "tool_calls");
  EXPECT_EQ(
      std::get<GatewayStreamItem::Chunk>(out[5].value).json,
      R"({"choices":[],"created":1700000000,"id":"chatcmpl-1","model":"assistant",)"
      R"("object":"chat.completion.chunk","usage":{"completion_tokens":5,"prompt_tokens":10,"total_tokens":15}})");
  EXPECT_TRUE(std::holds_alternative<GatewayStreamItem::Done>(out[6].value));
}

TEST_F(GatewayStreamTest, EndingsWithoutUsageWithUsageOffAfterErrorAndAfterCancel) {
  // A provider that reported no usage still gets the usage chunk, with zero counts.
  auto out = run({Event{Event::TextDelta{"a"}}});
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(chunks(out)[2]["choices"][0]["finish_reason"], "stop");
  EXPECT_EQ(chunks(out)[3]["usage"], json::parse(R"({"completion_tokens":0,"prompt_tokens":0,"total_tokens":0})"));
  EXPECT_TRUE(std::holds_alternative<GatewayStreamItem::Done>(out[4].value));

  out = run({Event{Event::Usage{TokenUsage{1, 2, 3}}}}, /*stream_usage=*/false);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<GatewayStreamItem::Done>(out[2].value));

  // A provider error in the middle of the stream keeps its kind's code, as at the start.
  const struct {
    std::string text;
    GatewayError mapped;
  } errors[] = {
      {"网络错误: reset", {"reset", "api_error", "network_error"}},
      {"认证失败: bad key", {"bad key", "invalid_request_error", "invalid_api_key"}},
      {"速率限制: slow（等待 3s）", {"slow（等待 3s）", "rate_limit_error", "rate_limit_exceeded"}},
      {"配置错误: 未配置", {"未配置", "api_error", "ai_not_ready"}},
      {"解析错误: bad json", {"解析错误: bad json", "api_error", std::nullopt}},
  };
  for (const auto& e : errors) {
    SCOPED_TRACE(e.text);
    out = run({Event{Event::TextDelta{"a"}}, Event{Event::Error{e.text}}, Event{Event::TextDelta{"b"}}});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(std::get<GatewayError>(out[2].value), e.mapped);
  }

  out = run({Event{Event::TextDelta{"a"}}, Event{Event::Usage{}}}, true, /*cancel_first=*/true);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(delta(chunks(out)[0]), (json{{"role", "assistant"}}));
}

TEST_F(GatewayStreamTest, ToolCallIndexesFollowFirstAppearanceOfIdOrName) {
  const auto out =
      run({Event{Event::ToolCallDelta{"c1", "read", "{", {}}}, Event{Event::ToolCallDelta{"", "", "", {}}},
           Event{Event::ToolCallDelta{"", "grep", "{}", {}}}, Event{Event::ToolCallDelta{"c1", "read", "}", {}}},
           Event{Event::ToolCallDelta{"", "grep", "", {}}}});
  std::vector<std::pair<json, json>> seen;
  for (const auto& c : chunks(out)) {
    if (c["choices"].empty()) continue;  // the usage chunk
    const json d = delta(c);
    if (d.contains("tool_calls")) seen.emplace_back(d["tool_calls"][0]["id"], d["tool_calls"][0]["index"]);
  }
  EXPECT_EQ(seen, (std::vector<std::pair<json, json>>{{"c1", 0}, {nullptr, 1}, {"c1", 0}, {nullptr, 1}}));
}

TEST_F(GatewayStreamTest, AClientThatWentAwayAtASendOrWhileNothingCameSetsTheCancelFlag) {
  auto channel = std::make_shared<StreamChannel>();
  channel->send(Event{Event::TextDelta{"a"}});
  CompletionStream stream(channel);
  const GatewayStreamOutput refused{[](GatewayStreamItem&&) { return false; }, [] { return true; }};
  run_gateway_stream("chatcmpl-1", "assistant", 1, stream, cancel, refused, {});
  EXPECT_TRUE(cancel->load());

  // The provider sends nothing and the channel stays open: the idle check ends the stream.
  const CancelFlag idle_cancel = make_cancel_flag();
  CompletionStream silent(std::make_shared<StreamChannel>());
  int sent = 0;
  const GatewayStreamOutput gone{[&sent](GatewayStreamItem&&) { return ++sent > 0; }, [] { return false; }};
  run_gateway_stream("chatcmpl-1", "assistant", 1, silent, idle_cancel, gone, {});
  EXPECT_EQ(sent, 1);  // the opening chunk
  EXPECT_TRUE(idle_cancel->load());
}

TEST(GatewayChunkWriter, KeysInRecordOrderFinishOmittedWhenAbsentAndAToolCallWrapped) {
  EXPECT_EQ(openai_api_stream_chunk("c", "m", 7, "hi", "why", std::nullopt, "stop", std::nullopt),
            R"({"id":"c","object":"chat.completion.chunk","created":7,"model":"m",)"
            R"("choices":[{"index":0,"delta":{"content":"hi","reasoning_content":"why"},"finish_reason":"stop"}]})");
  EXPECT_EQ(openai_api_stream_chunk("c", "m", 7, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                    json{{"id", "x"}, {"index", 0}}),
            R"({"id":"c","object":"chat.completion.chunk","created":7,"model":"m",)"
            R"("choices":[{"index":0,"delta":{"tool_calls":[{"id":"x","index":0}]}}]})");
  EXPECT_EQ(openai_api_stream_chunk("c", "m", 7, std::nullopt, std::nullopt, std::nullopt, std::nullopt, json::array()),
            R"({"id":"c","object":"chat.completion.chunk","created":7,"model":"m",)"
            R"("choices":[{"index":0,"delta":{"tool_calls":[]}}]})");
}

TEST(GatewayErrors, ModelErrorsMapToCodesAndStatuses) {
  const struct {
    ApiError error;
    GatewayError mapped;
    int status;
  } cases[] = {
      {ApiError::config("未配置"), {"未配置", "api_error", "ai_not_ready"}, 503},
      {ApiError::network("reset"), {"reset", "api_error", "network_error"}, 400},
      {ApiError::rate_limited("slow", 30), {"slow", "rate_limit_error", "rate_limit_exceeded"}, 429},
      {ApiError::auth("bad key"), {"bad key", "invalid_request_error", "invalid_api_key"}, 401},
      {ApiError::parse("bad json"), {fmt_api_error(ApiError::parse("bad json")), "api_error", std::nullopt}, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mapped.message);
    const GatewayError got = api_error_to_gateway_error(c.error);
    EXPECT_EQ(got, c.mapped);
    EXPECT_EQ(gateway_error_status(got), c.status);
  }
  EXPECT_EQ(gateway_error_status(gateway_error("x", "api_error", "ai_disabled")), 503);
}

TEST(GatewayErrors, TheUpstreamAddressIsCutOut) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"HTTP 500: boom (请求: https://api.upstream.test/v1/chat/completions)", "HTTP 500: boom"},
      {"配置错误: HTTP 404 (请求: http://10.0.0.5:8000/v1/chat/completions) 请检查 API 基址是否包含 /v1",
       "配置错误: HTTP 404 请检查 API 基址是否包含 /v1"},
      {"error connecting; caused by: Failed to connect to api.upstream.test port 443 after 2 ms\n提示：请求超时。",
       "error connecting\n提示：请求超时。"},
      {"error receiving the response; caused by: Could not resolve host: api.upstream.test",
       "error receiving the response"},
      {"速率限制: slow", "速率限制: slow"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(without_upstream_address(c.text), c.shown);
  }
  ScopedLogCapture log;
  const GatewayError mapped = api_error_to_gateway_error(ApiError::other(cases[0].text));
  EXPECT_EQ(mapped.message, "HTTP 500: boom");
  EXPECT_EQ(log.messages(kLogProvider),
            std::vector<std::string>{std::string("网关客户端收到的错误已隐去上游地址，原文: ") + cases[0].text});
}

ChatMessageWire wire(std::string role, json content) {
  ChatMessageWire w;
  w.role = std::move(role);
  w.content = std::move(content);
  return w;
}

class PrepareGatewayTest : public ::testing::Test {
 public:
  PrepareGatewayTest() {
    cfg.enabled = true;
    services.load_config = [this] { return std::make_shared<const config::AiConfig>(cfg); };
    services.is_ai_configured = [this](const config::AiConfig&) { return configured; };
    services.validate_messages = [](const ChatCompletionsRequest& r) -> std::optional<GatewayError> {
      if (r.messages.empty()) return gateway_invalid_request("messages must be a non-empty array", "invalid_messages");
      return std::nullopt;
    };
    services.resolve_agent = [](const config::AiConfig&, std::string_view id) -> std::optional<config::AgentProfile> {
      if (id != "assistant") return std::nullopt;
      return config::AgentProfile{"assistant", "Assistant", "", "profile prompt", std::nullopt};
    };
    services.identity_prompt = [this](const config::AiConfig&, const config::AgentProfile&, std::string_view) {
      return identity;
    };
    request.model = " assistant ";
    request.messages = {wire("system", "ignored"), wire("user", "hi")};
  }

  config::AiConfig cfg;
  bool configured = true;
  std::optional<std::string> identity;
  GatewayServices services;
  ChatCompletionsRequest request;
};

TEST_F(PrepareGatewayTest, FirstFailingStepDecidesTheError) {
  const struct {
    const char* name;
    std::function<void(PrepareGatewayTest&)> setup;
    GatewayError error;
    int status;
  } cases[] = {
      {"disabled",
       [](auto& t) {
         t.cfg.enabled = false;
         t.request.model = "";
       },
       {"AI is not enabled", "api_error", "ai_disabled"},
       503},
      {"unconfigured",
       [](auto& t) { t.configured = false; },
       {"AI configuration is incomplete", "api_error", "ai_not_ready"},
       503},
      {"no model",
       [](auto& t) { t.request.model = "  "; },
       {"model is required", "invalid_request_error", "missing_model"},
       400},
      {"no messages",
       [](auto& t) {
         t.request.messages.clear();
         t.request.model = "nobody";
       },
       {"messages must be a non-empty array", "invalid_request_error", "invalid_messages"},
       400},
      {"unknown agent",
       [](auto& t) { t.request.model = " coder "; },
       {"Unknown model/agent: coder", "invalid_request_error", "model_not_found"},
       400},
      {"system only",
       [](auto& t) {
         t.request.messages = {wire("system", "a"), wire("developer", "b"), wire("User", "c")};
       },
       {"no usable messages after conversion (system-only requests are not supported)", "invalid_request_error",
        "invalid_messages"},
       400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrepareGatewayTest& t = *this;
    const auto saved_cfg = cfg;
    const auto saved_request = request;
    c.setup(t);
    const auto got = prepare_gateway_request(request, services);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.error);
    EXPECT_EQ(gateway_error_status(got.error()), c.status);
    cfg = saved_cfg;
    request = saved_request;
    configured = true;
  }
}

TEST_F(PrepareGatewayTest, MessagesConvertByRole) {
  ChatMessageWire assistant = wire("assistant", "   ");
  assistant.tool_calls = std::vector<ToolCall>{ToolCall{"c1", "function", FunctionCall{"read", "{}", "sig"}}};
  assistant.name = "bob";
  ChatMessageWire tool = wire("tool", nullptr);
  tool.tool_call_id = "c1";
  tool.name = "read";
  request.messages = {wire("system", "s"), wire("user", "  "), assistant, tool,
                      wire("user", json::array({{{"type", "text"}, {"text", " x "}}}))};
  const auto got = prepare_gateway_request(request, services);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  ASSERT_EQ(got->messages.size(), 4u);
  EXPECT_EQ(got->messages[0].role, "user");
  EXPECT_FALSE(got->messages[0].content);
  EXPECT_FALSE(got->messages[1].content);
  EXPECT_EQ(got->messages[1].tool_calls, assistant.tool_calls);
  EXPECT_FALSE(got->messages[1].name);
  EXPECT_EQ(got->messages[2].content, json(""));
  EXPECT_EQ(got->messages[2].tool_call_id, "c1");
  EXPECT_EQ(got->messages[2].name, "read");
  EXPECT_EQ(got->messages[3].content, json::array({{{"type", "text"}, {"text", " x "}}}));
  EXPECT_EQ(got->model, "assistant");
  EXPECT_EQ(got->system_prompt, "profile prompt");

  identity = "identity prompt";
  EXPECT_EQ(prepare_gateway_request(request, services)->system_prompt, "identity prompt");
}

TEST_F(PrepareGatewayTest, ToolSettings) {
  const json tools = json::array({{{"type", "function"}}});
  const struct {
    const char* name;
    std::optional<json> tools;
    std::optional<json> choice;
    bool enabled;
    bool carried;
  } cases[] = {
      {"absent", std::nullopt, std::nullopt, true, false},      {"null", json(nullptr), std::nullopt, false, false},
      {"empty", json::array(), std::nullopt, false, false},     {"given", tools, std::nullopt, true, true},
      {"given, choice none", tools, json("none"), false, true}, {"given, choice auto", tools, json("auto"), true, true},
      {"other value", json("x"), std::nullopt, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    request.tools = c.tools;
    request.tool_choice = c.choice;
    const auto got = prepare_gateway_request(request, services);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->tools_enabled, c.enabled);
    EXPECT_EQ(got->tools.has_value(), c.carried);
  }
}

TEST_F(PrepareGatewayTest, SamplingOverridesAreClamped) {
  cfg.temperature = 0.7f;
  cfg.max_tokens = 4096;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    std::optional<float> temperature;
    std::optional<std::uint32_t> max_tokens;
    float want_temperature;
    std::uint32_t want_max;
  } cases[] = {
      {3.5f, 0, 2.0f, 1},          {-1.0f, 500000, 0.0f, 128000},
      {1.2f, 777, 1.2f, 777},      {nan, std::nullopt, 0.7f, 4096},
      {inf, 128000, 0.7f, 128000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want_max);
    request.temperature = c.temperature;
    request.max_tokens = c.max_tokens;
    const auto got = prepare_gateway_request(request, services);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->config->temperature, c.want_temperature);
    EXPECT_EQ(got->config->max_tokens, c.want_max);
  }
}

}  // namespace
}  // namespace zelt::provider

namespace zelt::provider {
namespace {

// The whole road of a streamed gateway reply: a prepared request, the failover layer's gateway
// stream against a loopback model server, and the worker on its own thread.
TEST_F(PrepareGatewayTest, StreamsAProviderReplyAsChunksThenUsageThenDone) {
  http::testing::ScriptedHttpServer server;
  const json delta = {{"choices", {{{"index", 0}, {"delta", {{"content", "你好"}}}}}}};
  const json call = {{"choices",
                      {{{"index", 0},
                        {"delta",
                         {{"tool_calls",
                           {{{"index", 0},
                             {"id", "call_9"},
                             {"type", "function"},
                             {"function", {{"name", "read"}, {"arguments", "{}"}}}}}}}}}}}};
  const json usage = {{"choices", json::array()},
                      {"usage", {{"prompt_tokens", 3}, {"completion_tokens", 2}, {"total_tokens", 5}}}};
  server.push(http::testing::ScriptedResponse::event_stream_chunks(
      {"data: " + delta.dump() + "\n\n", "data: " + call.dump() + "\n\n", "data: " + usage.dump() + "\n\n",
       "data: [DONE]\n\n"}));
  config::ApiProfile p = config::new_api_profile("main", "Main");
  p.base_url = server.url("/v1");
  p.api_key = "sk-test";
  p.model = "gpt-4o-mini";
  cfg.api_profiles = {p};
  cfg.active_api_id = "main";
  const auto prepared = prepare_gateway_request(request, services);
  ASSERT_TRUE(prepared.has_value());

  ProviderTransport transport;
  http::HttpClientOptions options;
  options.proxy.mode = http::ProxyMode::None;
  transport.client = std::make_shared<const http::HttpClient>(options);
  const CancelFlag cancel = make_cancel_flag();
  auto stream = stream_with_failover_gateway(*prepared->config, prepared->system_prompt, prepared->messages, ToolUse::On,
                                             nullptr, cancel, transport);
  ASSERT_TRUE(stream.has_value()) << fmt_api_error(stream.error());
  CollectedItems collected;
  run_gateway_stream("chatcmpl-x", prepared->model, 1700000001, stream->stream, cancel, collected.output(),
                     [] { return config::OpenAiGatewaySettings{}; });
  ASSERT_FALSE(collected.items.empty());
  EXPECT_TRUE(std::holds_alternative<GatewayStreamItem::Done>(collected.items.back().value));
  collected.items.pop_back();
  std::vector<std::string> seen;
  for (const GatewayStreamItem& item : collected.items) {
    ASSERT_TRUE(std::holds_alternative<GatewayStreamItem::Chunk>(item.value));
    const json chunk = json::parse(std::get<GatewayStreamItem::Chunk>(item.value).json);
    if (chunk.contains("usage")) {
      seen.push_back("usage " + chunk["usage"].dump());
    } else {
      const json& choice = chunk["choices"][0];
      seen.push_back(choice["delta"].dump() + " " + choice.value("finish_reason", json()).dump());
    }
  }
  EXPECT_EQ(
      seen,
      (std::vector<std::string>{
          R"({"role":"assistant"} null)", R"({"content":"你好"} null)",
          R"({"tool_calls":[{"function":{"arguments":"{}","name":"read"},"id":"call_9","index":0,"type":"function"}]} null)",
          R"({} "tool_calls")", R"(usage {"completion_tokens":2,"prompt_tokens":3,"total_tokens":5})"}));
}

// A failing upstream, streamed and blocking, as a gateway client sees it: the errors name neither
// the upstream's address nor its host.
TEST_F(PrepareGatewayTest, AGatewayClientNeverSeesTheUpstreamAddress) {
  http::testing::ScriptedHttpServer server;
  config::ApiProfile p = config::new_api_profile("main", "Main");
  p.base_url = server.url("/v1");
  p.api_key = "sk-test";
  p.model = "gpt-4o-mini";
  cfg.api_profiles = {p};
  cfg.active_api_id = "main";
  const auto prepared = prepare_gateway_request(request, services);
  ASSERT_TRUE(prepared.has_value());
  ProviderTransport transport;
  http::HttpClientOptions options;
  options.proxy.mode = http::ProxyMode::None;
  transport.client = std::make_shared<const http::HttpClient>(options);
  const std::string host = server.url("").substr(std::string("http://").size());  // "127.0.0.1:port"
  ScopedLogCapture log;

  server.push(http::testing::ScriptedResponse::json(500, R"({"error":{"message":"upstream exploded"}})"));
  const CancelFlag cancel = make_cancel_flag();
  auto stream = stream_with_failover_gateway(*prepared->config, prepared->system_prompt, prepared->messages,
                                             ToolUse::Off, nullptr, cancel, transport);
  ASSERT_TRUE(stream.has_value());
  CollectedItems collected;
  run_gateway_stream("chatcmpl-x", prepared->model, 1700000001, stream->stream, cancel, collected.output(),
                     [] { return config::OpenAiGatewaySettings{}; });
  std::optional<GatewayError> streamed;
  for (const GatewayStreamItem& item : collected.items)
    if (auto* e = std::get_if<GatewayError>(&item.value)) streamed = *e;
  ASSERT_TRUE(streamed);
  EXPECT_EQ(streamed->message, R"(HTTP 500: {"error":{"message":"upstream exploded"}})");
  EXPECT_EQ(streamed->code, "network_error");

  // Nobody listens at the upstream address any more: a transport failure.
  cfg.api_profiles[0].base_url = [] {
    http::testing::ScriptedHttpServer gone;
    return gone.url("/v1");
  }();
  const auto prepared_gone = prepare_gateway_request(request, services);
  ASSERT_TRUE(prepared_gone.has_value());
  const std::string gone_host = cfg.api_profiles[0].base_url.substr(std::string("http://").size(), host.size());
  const auto blocking = complete_with_failover_gateway(*prepared_gone->config, prepared_gone->system_prompt,
                                                       prepared_gone->messages, ToolUse::Off, nullptr, transport);
  ASSERT_FALSE(blocking.has_value());
  const GatewayError mapped = api_error_to_gateway_error(blocking.error());
  EXPECT_EQ(mapped.code, "network_error");
  for (const std::string& address : {host, gone_host, std::string("127.0.0.1")}) {
    EXPECT_EQ(streamed->message.find(address), std::string::npos) << address;
    EXPECT_EQ(mapped.message.find(address), std::string::npos) << mapped.message;
  }
  // The log keeps what the client was spared.
  bool logged = false;
  for (const auto& line : log.messages(kLogProvider)) logged = logged || line.find(host) != std::string::npos;
  EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace zelt::provider
