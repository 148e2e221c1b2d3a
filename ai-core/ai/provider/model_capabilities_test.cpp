#include "ai/provider/model_capabilities.hpp"

#include <gtest/gtest.h>

#include "ai/provider/provider_log.hpp"

namespace zelt::provider {
namespace {

ApiProfile profile(std::string base_url, std::string model, bool gemini_mode = false) {
  ApiProfile p;
  p.id = "p1";
  p.base_url = std::move(base_url);
  p.model = std::move(model);
  p.gemini_mode = gemini_mode;
  return p;
}

TEST(ModelCapabilities, ProviderKindFromSwitchAddressAndModel) {
  const struct {
    ApiProfile p;
    ProviderKind kind;
  } cases[] = {
      {profile("https://api.openai.com/v1", "gpt-4o", true), ProviderKind::Gemini},
      {profile("https://generativelanguage.googleapis.com/v1beta", "x"), ProviderKind::Gemini},
      {profile("https://api.anthropic.com", "x"), ProviderKind::Anthropic},
      {profile("https://relay.example.com/v1", "Claude-Sonnet-4"), ProviderKind::Anthropic},
      {profile("https://relay.example.com/v1", "Claude-Sonnet-4", true), ProviderKind::Gemini},
      {profile("https://relay.example.com/v1", "my-claude"), ProviderKind::OpenAiCompatible},
      {profile("", ""), ProviderKind::OpenAiCompatible},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.p.base_url + " " + c.p.model);
    EXPECT_EQ(detect_provider_kind(c.p), c.kind);
  }
}

TEST(ModelCapabilities, EndpointClassAndLocality) {
  const struct {
    const char* url;
    EndpointClass endpoint;
    bool local;
  } cases[] = {
      {"https://my.openai.azure.com/openai", EndpointClass::Azure, false},
      {"http://127.0.0.1:9876/v1", EndpointClass::Standard, true},
      {"http://127.0.0.1:8080/v1", EndpointClass::Local, true},
      {"http://localhost:11434", EndpointClass::Local, true},
      {"HTTP://192.168.1.10:8000/v1", EndpointClass::Standard, true},
      {"https://192.168.1.10:8000/v1", EndpointClass::Standard, false},
      {"http://172.99.0.1/v1", EndpointClass::Standard, true},
      {"http://[fd", EndpointClass::Standard, true},
      {"http://[fe80::1]:8000", EndpointClass::Standard, true},
      {"  http://host.docker.internal:1234 ", EndpointClass::Standard, true},
      {"https://openrouter.ai/api/v1", EndpointClass::OpenRouter, false},
      {"https://ark.cn-beijing.volces.com/api/v3", EndpointClass::Volcengine, false},
      {"https://volcengine.example.com", EndpointClass::Volcengine, false},
      {"https://api.deepseek.com", EndpointClass::Standard, false},
      {"", EndpointClass::Standard, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto p = profile(c.url, "m");
    EXPECT_EQ(classify_provider_endpoint(p), c.endpoint);
    EXPECT_EQ(is_local_endpoint(p), c.local);
  }
  auto gateway = profile("https://my.openai.azure.com", "m");
  gateway.id = "zelt-agent";
  EXPECT_EQ(classify_provider_endpoint(gateway), EndpointClass::Standard);
}

TEST(ModelCapabilities, OnlyOpenRouterGetsExtraHeaders) {
  EXPECT_EQ(extra_headers_for_endpoint(EndpointClass::OpenRouter),
            (HeaderList{{"HTTP-Referer", std::string(kProductWebAddress)}, {"X-Title", "Zelt Agent"}}));
  EXPECT_TRUE(extra_headers_for_endpoint(EndpointClass::Standard).empty());
  EXPECT_TRUE(extra_headers_for_endpoint(EndpointClass::Local).empty());
}

TEST(ModelCapabilities, KnownContextWindows) {
  const struct {
    const char* url;
    const char* model;
    std::optional<std::uint32_t> window;
  } cases[] = {
      {"https://api.deepseek.com", "deepseek-chat", 64000},
      {"https://x", "deepseek-v3.2", 128000},
      {"https://x", "deepseek-v4-pro", 1000000},
      {"https://x", "gemini-2.5-flash-lite", 256000},
      {"https://x", "gemini-2.5-pro", 1048576},
      {"https://x", "gpt-4", 8192},
      {"https://x", "gpt-4-32k-0613", 32768},
      {"https://x", "gpt-4o-mini", 128000},
      {"https://x", "o3-mini", 128000},
      {"https://x", "gpt-3.5-turbo", 16384},
      {"https://x", "qwen-max", 128000},
      {"https://x", "doubao-pro", 256000},
      {"https://x", "llama-3-70b", std::nullopt},
      {"https://ollama.example.com", "anything", 8192},
      {"http://127.0.0.1:8080", "claude-sonnet-4", 8192},
      {"https://x", "Claude-Opus", 200000},
      {"", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " " + c.model);
    EXPECT_EQ(known_context_window(profile(c.url, c.model)), c.window);
  }
}

TEST(ModelCapabilities, VisionTests) {
  const struct {
    const char* model;
    bool vision;
  } cases[] = {
      {"claude-3-5-sonnet", true}, {"GPT-4o", true},           {"gpt-4-turbo-2024", true},
      {"deepseek-flash", true},    {"vendor/deepseek-flash", true}, {"deepseek-flash-2", true},
      {"deepseek-flashy", false},  {"qwen2.5-vl-72b", true},   {"gemma-3-27b", true},
      {"gpt-3.5-turbo", false},    {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    EXPECT_EQ(is_vision_model(c.model), c.vision);
  }
  EXPECT_TRUE(model_supports_vision(profile("https://api.openai.com", "gpt-3.5", true)));
  EXPECT_TRUE(model_supports_vision(profile("https://generativelanguage.googleapis.com", "x")));

  ProviderSettings settings;
  settings.api_profiles = {profile("https://x", "gpt-3.5-turbo"), profile("https://x", "gpt-4o")};
  settings.api_profiles[1].id = "p2";
  settings.model = "llava-13b";
  settings.active_api_id = "p2";
  EXPECT_TRUE(active_profile_supports_vision(settings));
  settings.active_api_id = "p1";
  EXPECT_TRUE(active_profile_supports_vision(settings));  // the top-level model reads images
  settings.model = "gpt-3.5-turbo";
  EXPECT_FALSE(active_profile_supports_vision(settings));
  settings.active_api_id = "missing";
  EXPECT_FALSE(active_profile_supports_vision(settings));
}

TEST(ModelCapabilities, EffectiveMaxTokens) {
  const struct {
    const char* name;
    const char* url;
    const char* model;
    bool limit_enabled;
    std::optional<std::uint32_t> per_turn;
    std::uint32_t configured;
    ReasoningEffort effort;
    std::uint32_t expected;
    bool warns;
  } cases[] = {
      {"reasoner capped, no floor", "https://x", "deepseek-reasoner", false, {}, 4096,
       ReasoningEffort::High, 4096, false},
      {"reasoner capped at 8192", "https://x", "qwq-32b", false, {}, 20000, ReasoningEffort::None,
       8192, false},
      {"limited reasoner raised to the floor", "https://x", "deepseek-reasoner", true, 4096, 100000,
       ReasoningEffort::None, 8192, true},
      {"deepseek-v4 floor plus high budget", "https://x", "deepseek-v4", false, {}, 16384,
       ReasoningEffort::High, 40960, true},
      {"gemini capped", "https://x", "gemini-2.5-pro", false, {}, 64000, ReasoningEffort::Medium,
       65536, false},
      {"gemini never below the base", "https://x", "gemini-2.5-pro", false, {}, 70000,
       ReasoningEffort::Medium, 70000, false},
      {"gemini address with low effort", "https://generativelanguage.googleapis.com", "x", false,
       {}, 1000, ReasoningEffort::Low, 3048, false},
      {"no budget without effort", "https://x", "gemini-2.5-pro", false, {}, 1000,
       ReasoningEffort::None, 1000, false},
      {"gpt-4o takes no budget", "https://x", "gpt-4o", false, {}, 1000, ReasoningEffort::High,
       1000, false},
      {"o3 raised", "https://x", "o3-mini", false, {}, 1000, ReasoningEffort::None, 8192, true},
      {"limit without per-turn value", "https://x", "gpt-4o", true, {}, 1234,
       ReasoningEffort::None, 1234, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedLogCapture log;
    auto p = profile(c.url, c.model);
    p.limit_enabled = c.limit_enabled;
    p.max_tokens_per_turn = c.per_turn;
    ProviderSettings s;
    s.max_tokens = c.configured;
    s.reasoning_effort = c.effort;
    EXPECT_EQ(effective_max_tokens(p, s), c.expected);
    EXPECT_EQ(log.messages(kLogApi).size(), c.warns ? 1u : 0u);
  }
  ScopedLogCapture log;
  auto p = profile("https://x", "DeepSeek-Reasoner");
  p.limit_enabled = true;
  p.max_tokens_per_turn = 4096;
  effective_max_tokens(p, ProviderSettings{});
  EXPECT_EQ(log.messages(kLogApi),
            std::vector<std::string>{
                "`DeepSeek-Reasoner` 是始终思考的模型，max_tokens=4096 会被思考吃光、正文没得写；"
                "已按下限抬到 8192（如需更小请调整模型或改用非思考模型）"});
}

}  // namespace
}  // namespace zelt::provider
