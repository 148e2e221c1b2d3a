#include "ai/provider/failover.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"
#include "ai/provider/failover/provider_health.hpp"
#include "ai/provider/provider_client_testing.hpp"
#include "ai/provider/provider_log.hpp"
#include "base/http/testing/scripted_http_server.hpp"

namespace zelt::provider {
namespace {

using namespace std::chrono_literals;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;

std::string reply_body(std::string_view text) {
  return nlohmann::json{{"choices",
                         {{{"index", 0},
                           {"message", {{"role", "assistant"}, {"content", text}}},
                           {"finish_reason", "stop"}}}},
                        {"usage", {{"prompt_tokens", 3}, {"completion_tokens", 2}, {"total_tokens", 5}}}}
      .dump();
}

ScriptedResponse reply(std::string_view text) { return ScriptedResponse::json(200, reply_body(text)); }

ScriptedResponse streamed_reply(std::string_view text) {
  const nlohmann::json delta = {{"choices", {{{"index", 0}, {"delta", {{"content", text}}}}}}};
  const nlohmann::json usage = {
      {"choices", nlohmann::json::array()},
      {"usage", {{"prompt_tokens", 3}, {"completion_tokens", 2}, {"total_tokens", 5}}}};
  return ScriptedResponse::event_stream_chunks(
      {"data: " + delta.dump() + "\n\n", "data: " + usage.dump() + "\n\n", "data: [DONE]\n\n"});
}

// An address on which nothing listens any more: connections to it are refused.
std::string refusing_address() {
  auto gone = std::make_unique<ScriptedHttpServer>();
  const std::string url = gone->url("/v1");
  gone.reset();
  return url;
}

config::ApiProfile profile(std::string id, std::string base_url, std::uint32_t priority) {
  config::ApiProfile p = config::new_api_profile(id, "Profile " + id);
  p.base_url = std::move(base_url);
  p.api_key = "sk-" + id;
  p.model = "gpt-4o-mini";
  p.priority = priority;
  return p;
}

std::vector<StreamEvent> drain(CompletionStream& stream) {
  std::vector<StreamEvent> events;
  for (;;) {
    auto e = stream.receive_for(10s);
    if (!e) break;
    events.push_back(std::move(*e));
  }
  return events;
}

// Two scripted providers behind profiles "a" (tried first) and "b"; pauses between candidates are
// recorded instead of slept.
class FailoverTest : public ::testing::Test {
 public:  // the case tables arrange through a reference to the fixture
  FailoverTest() {
    transport = client_testing::direct_transport();
    transport.stream_timeout = 10s;
    transport.connection_retry_delay = 0ms;
    transport.wait = [this](std::chrono::milliseconds d) {
      std::lock_guard lock(mu);
      waits.push_back(d);
    };
    config.api_profiles = {profile("a", first.url("/v1"), 1), profile("b", second.url("/v1"), 2)};
    config.active_api_id = "a";
    for (const char* id : {"a", "b"}) record_provider_success(id);
  }
  ~FailoverTest() override {
    install_failover_services({});
    for (const char* id : {"a", "b"}) record_provider_success(id);
  }

  FailoverResult call(std::optional<std::string_view> preferred = std::nullopt) {
    return complete_with_failover(config, preferred, "You are helpful.", history, nullptr,
                                  ToolUse::Off, transport);
  }
  std::vector<std::chrono::milliseconds> recorded_waits() {
    std::lock_guard lock(mu);
    return waits;
  }

  ScriptedHttpServer first, second;
  config::AiConfig config;
  ProviderTransport transport;
  std::vector<ChatMessage> history = {text_message("user", "hello")};
  ScopedLogCapture log;
  std::mutex mu;
  std::vector<std::chrono::milliseconds> waits;  // guarded by mu
};

TEST_F(FailoverTest, RecoverableFailuresMoveToTheNextProfileAndOthersStop) {
  const std::string kLongText(4000, 'x');  // about 1000 tokens
  const struct {
    const char* name;
    std::function<void(FailoverTest&)> arrange;
    std::optional<std::string> answered_by;  // nothing: the first profile's error comes back
    std::vector<std::chrono::milliseconds> waits;
    std::size_t first_requests;
  } cases[] = {
      {"a refused connection", [](FailoverTest& t) { t.config.api_profiles[0].base_url = refusing_address(); },
       "b", {500ms}, 0},
      {"a rate limit", [](FailoverTest& t) { t.first.push(ScriptedResponse::json(429, R"({"retry_after":60})")); },
       "b", {5s}, 1},
      {"a short rate limit", [](FailoverTest& t) { t.first.push(ScriptedResponse::json(429, R"({"retry_after":2})")); },
       "b", {2s}, 1},
      {"a window too small for the request",
       [&](FailoverTest& t) {
         t.config.api_profiles[0].context_window_tokens = 500;
         t.history = {text_message("user", kLongText)};
       },
       "b", {}, 0},
      {"an authentication failure", [](FailoverTest& t) { t.first.push(ScriptedResponse::json(401, R"({"error":"bad key"})")); },
       std::nullopt, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FailoverTest& t = *this;
    const std::size_t before_first = first.requests().size();
    const std::size_t before_second = second.requests().size();
    config.api_profiles = {profile("a", first.url("/v1"), 1), profile("b", second.url("/v1"), 2)};
    history = {text_message("user", "hello")};
    for (const char* id : {"a", "b"}) record_provider_success(id);
    {
      std::lock_guard lock(mu);
      waits.clear();
    }
    c.arrange(t);
    if (c.answered_by) second.push(reply("from b"));

    const FailoverResult result = call();
    EXPECT_EQ(first.requests().size() - before_first, c.first_requests);
    EXPECT_EQ(recorded_waits(), c.waits);
    if (c.answered_by) {
      ASSERT_TRUE(result) << fmt_api_error(result.error());
      EXPECT_EQ(result->profile_id, *c.answered_by);
      EXPECT_EQ(result->result.content, "from b");
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, ApiError::Kind::Auth);
      EXPECT_EQ(second.requests().size(), before_second);
    }
  }
}

TEST_F(FailoverTest, FailuresFeedTheBreakerAndTheLog) {
  first.push(ScriptedResponse::json(429, R"({"retry_after":60})"));
  second.push(reply("from b"));
  const std::uint64_t now = health_clock_now();
  ASSERT_TRUE(call());
  EXPECT_GE(provider_cooldown_remaining("a", now).seconds_left, 59u);
  EXPECT_FALSE(provider_health_table().entry("b"));
  const auto api = log.messages(kLogApi);
  ASSERT_EQ(api.size(), 1u);
  EXPECT_TRUE(api[0].starts_with("[Profile a] 速率限制: HTTP 429")) << api[0];

  // The cooling profile now stands aside: the next request goes to "b" at once.
  second.push(reply("again b"));
  const FailoverResult next = call();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->profile_id, "b");
  EXPECT_EQ(first.requests().size(), 1u);
}

TEST_F(FailoverTest, TheContextWindowRefusalIsLoggedAndNothingIsSent) {
  config.api_profiles[0].context_window_tokens = 500;
  history = {text_message("user", std::string(4000, 'x'))};
  second.push(reply("from b"));
  ASSERT_TRUE(call());
  EXPECT_TRUE(first.requests().empty());
  const auto api = log.messages(kLogApi);
  ASSERT_EQ(api.size(), 2u);
  EXPECT_TRUE(api[0].starts_with("[Profile a] 上下文超限: 请求估算 ≈")) << api[0];
  EXPECT_EQ(api[1], "[Profile a] 上下文超限，切换下一 API");
  EXPECT_FALSE(log.messages("ai.cost").empty());
}

// The composition line and the window check share one estimate of the request: each profile
// tried estimates it once and logs one line, and the refusal quotes the line's figures.
TEST_F(FailoverTest, EachProfileTriedEstimatesTheRequestOnce) {
  std::size_t estimates = 0;
  FailoverServices services;
  services.estimate_tokens = [&](std::span<const ChatMessage>) {
    ++estimates;
    return std::uint64_t{900};
  };
  install_failover_services(services);
  config.api_profiles[0].context_window_tokens = 500;
  second.push(reply("from b"));
  const FailoverResult result = call();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->profile_id, "b");
  EXPECT_TRUE(first.requests().empty());
  EXPECT_EQ(estimates, 2u);
  std::vector<std::string> lines;
  for (const std::string& message : log.messages("ai.cost"))
    if (message.starts_with("请求构成估算")) lines.push_back(message);
  const std::string line = "请求构成估算: system≈5 tools≈0 messages≈900 合计≈905";  // "You are helpful." is 5
  EXPECT_EQ(lines, (std::vector<std::string>{line, line}));
  const auto api = log.messages(kLogApi);
  ASSERT_FALSE(api.empty());
  EXPECT_TRUE(api[0].starts_with("[Profile a] 上下文超限: 请求估算 ≈905 tokens（system 5 + tools 0 + messages 900），"
                                  "超过本 API 配置的上下文窗口 500"))
      << api[0];
}

// The streamed turn and the blocking request hold a request to the window alike; only a caller
// that judged the request itself (a delegation's round) sends it as it is.
TEST_F(FailoverTest, EachRoadButTheCallersOwnJudgementRefusesARequestOverTheWindow) {
  config.api_profiles = {profile("a", first.url("/v1"), 1)};
  config.api_profiles[0].context_window_tokens = 500;
  history = {text_message("user", std::string(4000, 'x'))};
  const struct {
    const char* road;
    std::function<std::expected<std::string, ApiError>()> send;
    bool sent;
  } roads[] = {
      {"blocking",
       [&]() -> std::expected<std::string, ApiError> {
         auto answer = call();
         if (!answer) return std::unexpected(answer.error());
         return answer->profile_id;
       },
       false},
      {"streamed",
       [&]() -> std::expected<std::string, ApiError> {
         auto started =
             stream_with_failover(config, std::nullopt, "sys", history, nullptr, ToolUse::On, nullptr, transport);
         if (!started) return std::unexpected(started.error());
         drain(started->stream);
         return started->profile_id;
       },
       false},
      {"judged by the caller",
       [&]() -> std::expected<std::string, ApiError> {
         auto answer =
             complete_with_failover_tools(config, "sys", history, ToolUse::Off, nullptr, transport, WindowCheck::ByCaller);
         if (!answer) return std::unexpected(answer.error());
         return answer->profile_id;
       },
       true},
  };
  for (const auto& r : roads) {
    SCOPED_TRACE(r.road);
    const std::size_t before = first.requests().size();
    if (r.sent) first.push(reply("sent anyway"));
    const auto result = r.send();
    EXPECT_EQ(first.requests().size() - before, r.sent ? 1u : 0u);
    if (r.sent) {
      EXPECT_TRUE(result) << fmt_api_error(result.error());
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, ApiError::Kind::ContextOverflow);
      EXPECT_TRUE(result.error().message.contains("超过本 API 配置的上下文窗口 500")) << result.error().message;
    }
  }
}

TEST_F(FailoverTest, ManualModeWithAPreferredProfileTriesItAlone) {
  config.api_switch_mode = config::ApiSwitchMode::Manual;
  config.api_profiles[1].base_url = refusing_address();
  const FailoverResult result = call(" b ");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ApiError::Kind::Network);
  EXPECT_EQ(recorded_waits(), std::vector<std::chrono::milliseconds>{500ms});
  EXPECT_TRUE(first.requests().empty());
}

TEST_F(FailoverTest, APreferredProfileLeadsTheChainOrIsReportedMissing) {
  const auto ids = [](const std::vector<const ApiProfile*>& list) {
    std::vector<std::string> out;
    for (const ApiProfile* p : list) out.push_back(p->id);
    return out;
  };
  config.api_profiles.push_back(profile("c", second.url("/v1"), 0));
  EXPECT_EQ(ids(api_failover_candidates(config, std::nullopt)),
            (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(ids(api_failover_candidates(config, "  b")), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_TRUE(log.messages(kLogProvider).empty());
  EXPECT_EQ(ids(api_failover_candidates(config, "nobody")),
            (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(log.messages(kLogProvider),
            std::vector<std::string>{"指定的模型档案 `nobody` 不可用，回退现有选择"});
  config.api_switch_mode = config::ApiSwitchMode::Manual;
  EXPECT_EQ(ids(api_failover_candidates(config, std::nullopt)), std::vector<std::string>{"a"});
}

TEST_F(FailoverTest, WithoutUsableProfilesEachFormNamesItsRemedy) {
  for (auto& p : config.api_profiles) p.enabled = false;
  EXPECT_EQ(call().error(), ApiError::config("无可用 API：请在初始化中添加并启用至少一个 API"));
  EXPECT_EQ(complete_with_failover_gateway(config, "", history, ToolUse::Off, nullptr, transport).error(),
            ApiError::config("无可用 API：请在 zelt-agent 中配置 API"));
  EXPECT_EQ(stream_with_failover(config, std::nullopt, "", history, nullptr, ToolUse::Off, nullptr,
                                 transport)
                .error(),
            ApiError::config("无可用 API"));
  EXPECT_EQ(test_active_api_profile(config, transport).error(), "无可用 API");
}

TEST_F(FailoverTest, TheGatewayNeverPausesAndSendsNoEmptyToolList) {
  config.api_profiles[0].base_url = refusing_address();
  second.push(reply("from b"));
  const nlohmann::json no_tools = nlohmann::json::array();
  const FailoverResult result =
      complete_with_failover_gateway(config, "sys", history, ToolUse::On, &no_tools, transport);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->profile_id, "b");
  EXPECT_TRUE(recorded_waits().empty());
  const nlohmann::json body = nlohmann::json::parse(second.requests().at(0).body);
  EXPECT_FALSE(body.contains("tools"));
}

TEST_F(FailoverTest, TheResponseCacheAnswersBeforeAnyRequestAndKeepsNewAnswers) {
  std::vector<ResponseCacheKey> stored;
  FailoverServices services;
  services.lookup_cached_response = [](const config::AiConfig&, const ResponseCacheKey& key)
      -> std::optional<CompletionResult> {
    if (key.profile_id != "b") return std::nullopt;
    CompletionResult r;
    r.content = "cached";
    return r;
  };
  services.store_cached_response = [&](const config::AiConfig&, const ResponseCacheKey& key,
                                       const CompletionResult&) { stored.push_back(key); };
  install_failover_services(services);

  first.push(reply("fresh"));
  const FailoverResult fresh = call();
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->result.content, "fresh");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].profile_id, "a");
  EXPECT_EQ(stored[0].key_messages, history);

  const FailoverResult cached = call("b");
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->result.content, "cached");
  EXPECT_TRUE(second.requests().empty());
}

TEST_F(FailoverTest, ARefusedStreamReportsInTheStreamAndCoolsItsProfile) {
  config.api_profiles[0].base_url = refusing_address();
  record_provider_failure("a", ApiError::network("earlier"), health_clock_now());
  auto started = stream_with_failover(config, std::nullopt, "sys", history, nullptr, ToolUse::Off,
                                      nullptr, transport);
  ASSERT_TRUE(started);
  EXPECT_EQ(started->profile_id, "a");
  const auto events = drain(started->stream);
  ASSERT_FALSE(events.empty());
  const auto* error = std::get_if<StreamEvent::Error>(&events.back().value);
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(error->text.starts_with("网络错误: ")) << error->text;
  EXPECT_TRUE(second.requests().empty());
  // The second failure in a row starts the cooldown; a recorded success would have cleared it.
  const auto health = provider_health_table().entry("a");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->failures, 2u);
  EXPECT_TRUE(provider_cooldown_remaining("a", health_clock_now()).cooling);
}

TEST_F(FailoverTest, AStreamThatDeliversClearsTheFailuresAndFilesItsAnswer) {
  std::promise<CompletionResult> filed;
  FailoverServices services;
  services.store_cached_response = [&](const config::AiConfig&, const ResponseCacheKey&,
                                       const CompletionResult& r) { filed.set_value(r); };
  install_failover_services(services);
  record_provider_failure("a", ApiError::network("earlier"), health_clock_now());
  first.push(streamed_reply("streamed"));

  auto started = stream_with_failover(config, std::nullopt, "sys", history, nullptr, ToolUse::Off,
                                      nullptr, transport);
  ASSERT_TRUE(started);
  const auto events = drain(started->stream);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front(), StreamEvent{StreamEvent::TextDelta{"streamed"}});
  auto answer = filed.get_future();
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
  const CompletionResult result = answer.get();
  EXPECT_EQ(result.content, "streamed");
  EXPECT_EQ(result.finish_reason, "stop");
  EXPECT_EQ(result.usage.total_tokens, 5u);
  EXPECT_FALSE(provider_health_table().entry("a"));
}

TEST_F(FailoverTest, ACachedStreamIsReplayedWithoutARequest) {
  // The relay plays a cached reply as a provider would send it: reasoning, text, the stored
  // tool calls and usage (the stream's end), each part only when it is not empty.
  CompletionResult cached;
  cached.reasoning_content = "think";
  cached.content = "cached";
  cached.tool_calls = {ToolCall{"c1", "function", {"read_file", R"({"path":"a"})", std::nullopt}},
                       ToolCall{"c2", "function", {"list_dir", "{}", std::nullopt}}};
  cached.usage = TokenUsage{4, 5, 9, 0, 0};
  FailoverServices services;
  services.lookup_cached_response = [&cached](const config::AiConfig&, const ResponseCacheKey&)
      -> std::optional<CompletionResult> { return cached; };
  install_failover_services(services);
  using E = StreamEvent;
  const std::vector<E> calls_and_usage = {E{E::ToolCallDelta{"c1", "read_file", R"({"path":"a"})", std::nullopt}},
                                          E{E::ToolCallDelta{"c2", "list_dir", "{}", std::nullopt}},
                                          E{E::Usage{TokenUsage{4, 5, 9, 0, 0}}}};
  auto replayed = stream_with_failover(config, std::nullopt, "sys", history, nullptr, ToolUse::Off,
                                       nullptr, transport);
  ASSERT_TRUE(replayed);
  std::vector<E> expected = {E{E::ReasoningDelta{"think"}}, E{E::TextDelta{"cached"}}};
  expected.insert(expected.end(), calls_and_usage.begin(), calls_and_usage.end());
  EXPECT_EQ(drain(replayed->stream), expected);

  cached.reasoning_content.reset();
  cached.content = "";
  auto bare = stream_with_failover(config, std::nullopt, "sys", history, nullptr, ToolUse::Off, nullptr, transport);
  ASSERT_TRUE(bare);
  EXPECT_EQ(drain(bare->stream), calls_and_usage);

  CancelFlag cancelled = make_cancel_flag();
  cancelled->store(true);
  auto stopped = stream_with_failover(config, std::nullopt, "sys", history, nullptr, ToolUse::Off,
                                      cancelled, transport);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(drain(stopped->stream),
            std::vector<StreamEvent>{StreamEvent{StreamEvent::Error{"已取消"}}});
  EXPECT_TRUE(first.requests().empty());
}

TEST_F(FailoverTest, AUsableSummaryProfileThatFailsDoesNotFallBack) {
  config.summarize_profile = " b ";
  second.push(ScriptedResponse::json(503, R"({"error":"down"})"));
  const FailoverResult result = complete_with_summary_profile(config, "sum", history, transport);
  ASSERT_FALSE(result);
  EXPECT_TRUE(first.requests().empty());

  config.summarize_profile = "gone";
  first.push(reply("from a"));
  const FailoverResult fallback = complete_with_summary_profile(config, "sum", history, transport);
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->profile_id, "a");
  EXPECT_EQ(log.messages("ai.cost").back(), "请求构成估算: system≈1 tools≈0 messages≈2 合计≈3");
  EXPECT_NE(std::find(log.messages("ai.cost").begin(), log.messages("ai.cost").end(),
                      "summarize_profile `gone` 不可用，后台压缩回退活动档案"),
            log.messages("ai.cost").end());
}

TEST_F(FailoverTest, TheProfileTestNotesTheLocalServerWindow) {
  const struct {
    const char* name;
    std::uint32_t configured_window;
    std::optional<std::string> props;  // nothing: the server has no probe path
    std::string message;
  } cases[] = {
      {"a small server window", 0, R"({"default_generation_settings":{"n_ctx":8192}})",
       "OK! · 服务器上下文窗口: 8192 tokens（较小，建议 --ctx-size ≥16384 以获得完整功能）"},
      {"a configured window above the server's", 32768,
       R"({"default_generation_settings":{"n_ctx":8192}})",
       "OK! · 服务器上下文窗口: 8192 tokens（配置值 32768 大于实际窗口，实际请求按服务器为准；"
       "建议启动参数 --ctx-size ≥16384 以获得完整功能）"},
      {"a large server window", 0, R"({"default_generation_settings":{"n_ctx":32768}})",
       "OK! · 服务器上下文窗口: 32768 tokens"},
      {"no probe path", 0, std::nullopt, "OK!"},
      {"a negative window", 0, R"({"default_generation_settings":{"n_ctx":-1}})", "OK!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config::ApiProfile local = profile("a", first.url("/v1/"), 1);
    local.context_window_tokens = c.configured_window;
    first.push(reply("OK!"));
    first.push(c.props ? ScriptedResponse::json(200, *c.props)
                       : ScriptedResponse::json(404, R"({"error":"not found"})"));
    const auto probe = test_api_profile(local, config, transport);
    ASSERT_TRUE(probe) << fmt_api_error(probe.error());
    EXPECT_EQ(probe->message, c.message);
    EXPECT_EQ(probe->usage.total_tokens, 5u);
    EXPECT_EQ(first.requests().back().target, "/v1/props");
  }
}

TEST_F(FailoverTest, TheAgentToolsFormSendsTheRequestsOwnTools) {
  const nlohmann::json tools = nlohmann::json::parse(
      R"([{"type":"function","function":{"name":"lookup","description":"d","parameters":{}}}])");
  config.api_profiles[0].base_url = refusing_address();
  second.push(reply("from b"));
  const FailoverResult result =
      complete_with_failover_tools(config, "sys", history, ToolUse::On, &tools, transport);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->profile_id, "b");
  EXPECT_EQ(recorded_waits(), std::vector<std::chrono::milliseconds>{500ms});
  EXPECT_EQ(nlohmann::json::parse(second.requests().at(0).body).at("tools"), tools);
}

TEST_F(FailoverTest, AgentRequestsPreferTheirOwnProfileWithoutFailover) {
  config::AgentProfile custom;
  custom.id = "helper";
  custom.api_id = "b";
  config.custom_agents = {custom};
  const struct {
    const char* name;
    std::optional<std::string_view> explicit_id;
    std::map<std::string, std::string> bindings;
    std::string answered_by;
    std::vector<std::string> warnings;
  } cases[] = {
      {"an explicit profile", "b", {}, "b", {}},
      {"the binding of the agent", std::nullopt, {{"helper", "a"}}, "a", {}},
      {"the agent profile's API profile", std::nullopt, {}, "b", {}},
      {"an unusable explicit profile falls back to the agent's", "gone", {}, "b",
       {"指定的模型档案 `gone` 不可用，回退 Agent/全局选择"}},
      {"an unusable binding falls back to the chain", std::nullopt, {{"helper", "gone"}}, "a",
       {"Agent `helper` 绑定的 API 档案 `gone` 不可用，回退全局活动档案"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    config.agent_api_bindings = c.bindings;
    (c.answered_by == "a" ? first : second).push(reply("answer"));
    const FailoverResult result = complete_with_profile_override(
        config, "helper", "sys", history, nullptr, ToolUse::Off, c.explicit_id, nullptr, transport);
    ASSERT_TRUE(result) << fmt_api_error(result.error());
    EXPECT_EQ(result->profile_id, c.answered_by);
    EXPECT_EQ(log.messages(kLogProvider), c.warnings);
  }

  // A bound profile that fails is not replaced by another one.
  config.agent_api_bindings = {{"helper", "b"}};
  second.push(ScriptedResponse::json(503, R"({"error":"down"})"));
  const std::size_t before = first.requests().size();
  EXPECT_FALSE(complete_with_profile_override(config, "helper", "sys", history, nullptr,
                                              ToolUse::Off, std::nullopt, nullptr, transport));
  EXPECT_EQ(first.requests().size(), before);
}

TEST_F(FailoverTest, ARateLimitedGatewayStreamCoolsItsProfileForTheWait) {
  first.push(ScriptedResponse::json(429, R"({"retry_after":120})"));
  auto started =
      stream_with_failover_gateway(config, "sys", history, ToolUse::Off, nullptr, nullptr, transport);
  ASSERT_TRUE(started);
  const auto events = drain(started->stream);
  ASSERT_FALSE(events.empty());
  ASSERT_TRUE(std::holds_alternative<StreamEvent::Error>(events.back().value));
  const Cooldown left = provider_cooldown_remaining("a", health_clock_now());
  EXPECT_TRUE(left.cooling);
  EXPECT_GE(left.seconds_left, 119u);
  EXPECT_TRUE(second.requests().empty());
}

TEST(ContextWindowTest, AWindowOf8192AllowsTwentyPercentMore) {
  std::uint64_t estimate = 0;
  FailoverServices services;
  services.estimate_tokens = [&](std::span<const ChatMessage>) { return estimate; };
  install_failover_services(services);
  config::ApiProfile remote = profile("r", "https://api.example.com/v1", 1);
  remote.context_window_tokens = 8192;
  config::ApiProfile local = remote;
  local.base_url = "http://192.168.1.5:8080/v1";

  estimate = 9830;
  EXPECT_TRUE(check_context_window(remote, "", {}, nullptr));
  estimate = 9831;
  EXPECT_EQ(check_context_window(remote, "", {}, nullptr).error(),
            ApiError::context_overflow(
                "请求估算 ≈9831 tokens，超过本 API 配置的上下文窗口 8192——请在初始化配置里把「上下文窗口」"
                "改为实际值，或精简系统提示词/关闭部分工具（本地模型可开启「本地轻量模式」）。"));
  EXPECT_EQ(check_context_window(local, "", {}, nullptr).error(),
            ApiError::context_overflow(
                "请求估算 ≈9831 tokens（system 0 + tools 0 + messages 9831），超过本 API 配置的上下文窗口 "
                "8192——若为本地模型（llama.cpp/Ollama），请用 --ctx-size 调大（建议 ≥24576）后重启服务；"
                "若服务器窗口确实够大，请在初始化配置里把「上下文窗口」改为实际值（0 = 自动检测）。"
                "也可开启「初始化 → ① 模型 → 本地轻量模式」自动瘦身请求。"));

  // An unknown model without a configured window counts as 65536: no estimate at all.
  ScopedLogCapture log;
  config::ApiProfile unknown = profile("u", "https://api.example.com/v1", 1);
  unknown.model = "house-model";
  estimate = 1'000'000;
  EXPECT_TRUE(check_context_window(unknown, "", {}, nullptr));
  EXPECT_TRUE(log.messages("ai.cost").empty());
  install_failover_services({});
}

TEST(UsableProfileTest, AKeyIsNeededUnlessTheEndpointIsLocal) {
  const auto with = [](std::function<void(config::ApiProfile&)> change) {
    config::ApiProfile p = profile("p", "https://api.example.com/v1", 1);
    change(p);
    return p;
  };
  const struct {
    const char* name;
    config::ApiProfile profile;
    bool usable;
  } cases[] = {
      {"complete", with([](auto&) {}), true},
      {"disabled", with([](auto& p) { p.enabled = false; }), false},
      {"over budget", with([](auto& p) { p.budget_exceeded = true; }), false},
      {"blank model", with([](auto& p) { p.model = " \t"; }), false},
      {"blank address", with([](auto& p) { p.base_url = ""; }), false},
      {"no key, remote", with([](auto& p) { p.api_key = "  "; }), false},
      {"no key, local server", with([](auto& p) { p.api_key = ""; p.base_url = "http://127.0.0.1:8080/v1"; }), true},
      {"no key, the agent's own port", with([](auto& p) { p.api_key = ""; p.base_url = "http://127.0.0.1:9876/v1"; }), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_usable_profile(c.profile), c.usable);
  }
}

}  // namespace
}  // namespace zelt::provider
