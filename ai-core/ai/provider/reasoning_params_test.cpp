#include "ai/provider/reasoning_params.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace zelt::provider {
namespace {

using Mode = ReasoningHistoryMode;

ApiProfile profile(std::string base_url, std::string model) {
  ApiProfile p;
  p.base_url = std::move(base_url);
  p.model = std::move(model);
  return p;
}

TEST(ReasoningParams, HistoryModeByModelAddressAndEffort) {
  const struct {
    const char* url;
    const char* model;
    bool effort;
    Mode mode;
  } cases[] = {
      {"https://api.deepseek.com", "deepseek-chat", false, Mode::None},
      {"https://api.deepseek.com", "deepseek-chat", true, Mode::DeepSeekToggle},
      {"https://api.deepseek.com", "deepseek-reasoner", false, Mode::AlwaysReasoning},
      {"https://relay", "deepseek-v3.2-exp", false, Mode::AlwaysReasoning},
      {"https://relay", "DeepSeek-R1", false, Mode::AlwaysReasoning},
      {"https://relay", "o3-mini", true, Mode::OSeries},
      {"https://relay", "o3-mini", false, Mode::None},
      {"https://api.openai.com", "GPT-5-mini", true, Mode::OSeries},
      {"https://relay", "qwq-32b", false, Mode::AlwaysReasoning},
      {"https://relay", "kimi-k2-thinking", true, Mode::AlwaysReasoning},
      {"https://relay", "kimi-k2-thinking", false, Mode::None},
      {"https://relay", "gpt-4o", true, Mode::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " " + c.model);
    EXPECT_EQ(reasoning_history_mode(profile(c.url, c.model), c.effort), c.mode);
  }
}

TEST(ReasoningParams, BodyMembersPerModel) {
  const nlohmann::json base = {{"model", "m"}, {"temperature", 0.5}, {"max_tokens", 100}};
  const struct {
    const char* name;
    const char* url;
    const char* model;
    ReasoningEffort effort;
    nlohmann::json expected;
  } cases[] = {
      {"o-series", "https://api.openai.com", "o1", ReasoningEffort::Medium,
       {{"model", "m"}, {"max_completion_tokens", 100}, {"reasoning_effort", "medium"}}},
      {"o-series without effort", "https://api.openai.com", "o4-mini", ReasoningEffort::None,
       {{"model", "m"}, {"max_completion_tokens", 100}}},
      {"gpt-5 family", "https://api.openai.com", "gpt-5", ReasoningEffort::High,
       {{"model", "m"}, {"max_completion_tokens", 100}, {"reasoning_effort", "high"}}},
      {"gpt-5 family without effort", "https://api.openai.com", "gpt-5.1-codex", ReasoningEffort::None,
       {{"model", "m"}, {"max_completion_tokens", 100}}},
      {"deepseek toggle high", "https://api.deepseek.com", "deepseek-chat", ReasoningEffort::High,
       {{"model", "m"}, {"temperature", 0.5}, {"max_tokens", 100},
        {"thinking", {{"type", "enabled"}}}, {"reasoning_effort", "max"}}},
      {"deepseek toggle low", "https://api.deepseek.com", "deepseek-chat", ReasoningEffort::Low,
       {{"model", "m"}, {"temperature", 0.5}, {"max_tokens", 100},
        {"thinking", {{"type", "enabled"}}}, {"reasoning_effort", "high"}}},
      {"deepseek v4 without effort", "https://x", "deepseek-v4", ReasoningEffort::None,
       {{"model", "m"}, {"temperature", 0.5}, {"max_tokens", 100}, {"reasoning_effort", "low"}}},
      {"deepseek reasoner", "https://x", "deepseek-reasoner", ReasoningEffort::Medium,
       {{"model", "m"}, {"temperature", 0.5}, {"max_tokens", 100},
        {"thinking", {{"type", "disabled"}}}}},
      {"deepseek without effort", "https://api.deepseek.com", "deepseek-chat", ReasoningEffort::None,
       {{"model", "m"}, {"temperature", 0.5}, {"max_tokens", 100},
        {"thinking", {{"type", "disabled"}}}}},
      {"qwq unchanged", "https://x", "qwq-32b", ReasoningEffort::High, base},
      {"gpt-4o unchanged", "https://x", "gpt-4o", ReasoningEffort::High, base},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json body = base;
    ProviderSettings settings;
    settings.reasoning_effort = c.effort;
    apply_openai_reasoning_params(body, profile(c.url, c.model), settings);
    EXPECT_EQ(body, c.expected);
  }
}

// The edge list of the reasoning rules: style, thinking kind and body together for each model.
TEST(ReasoningParams, EdgeModelsStyleKindAndBody) {
  const nlohmann::json base = {{"model", "m"}, {"temperature", 0.2}, {"max_tokens", 4096}};
  const nlohmann::json unchanged = base;
  const struct {
    const char* name;
    const char* url;
    const char* model;
    ReasoningEffort effort;
    Mode style;
    ThinkingKind kind;
    nlohmann::json expected;
  } cases[] = {
      {"o3 with Medium", "https://api.openai.com/v1", "o3", ReasoningEffort::Medium, Mode::OSeries,
       ThinkingKind::Effort, {{"model", "m"}, {"max_completion_tokens", 4096}, {"reasoning_effort", "medium"}}},
      {"o1 with None", "https://api.openai.com/v1", "o1", ReasoningEffort::None, Mode::None, ThinkingKind::Effort,
       {{"model", "m"}, {"max_completion_tokens", 4096}}},
      {"deepseek chat High", "https://api.deepseek.com", "deepseek-chat", ReasoningEffort::High,
       Mode::DeepSeekToggle, ThinkingKind::Switchable,
       {{"model", "m"}, {"temperature", 0.2}, {"max_tokens", 4096}, {"thinking", {{"type", "enabled"}}},
        {"reasoning_effort", "max"}}},
      {"deepseek chat None", "https://api.deepseek.com", "deepseek-chat", ReasoningEffort::None, Mode::None,
       ThinkingKind::Switchable,
       {{"model", "m"}, {"temperature", 0.2}, {"max_tokens", 4096}, {"thinking", {{"type", "disabled"}}}}},
      {"deepseek-v3.2 None", "https://api.deepseek.com", "deepseek-v3.2", ReasoningEffort::None,
       Mode::AlwaysReasoning, ThinkingKind::Switchable,
       {{"model", "m"}, {"temperature", 0.2}, {"max_tokens", 4096}, {"reasoning_effort", "low"}}},
      {"qwq", "https://dashscope.example.com/v1", "qwq-plus", ReasoningEffort::Medium, Mode::AlwaysReasoning,
       ThinkingKind::Reasoner, unchanged},
      {"qwen3 235b Low", "https://dashscope.example.com/v1", "qwen3-235b-a22b", ReasoningEffort::Low,
       Mode::AlwaysReasoning, ThinkingKind::Switchable, unchanged},
      {"qwen3 235b None", "https://dashscope.example.com/v1", "qwen3-235b-a22b", ReasoningEffort::None,
       Mode::None, ThinkingKind::Switchable, unchanged},
      {"claude sonnet-4 on a relay", "https://relay.example.com/v1", "claude-sonnet-4-5", ReasoningEffort::High,
       Mode::None, ThinkingKind::Switchable, unchanged},
      {"claude without a thinking generation", "https://api.anthropic.com", "claude-3-5-haiku",
       ReasoningEffort::High, Mode::None, ThinkingKind::None, unchanged},
      {"Kimi Thinking in capitals", "https://api.moonshot.example/v1", "Kimi-K2-Thinking", ReasoningEffort::High,
       Mode::AlwaysReasoning, ThinkingKind::Switchable, unchanged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ApiProfile p = profile(c.url, c.model);
    EXPECT_EQ(reasoning_history_mode(p, c.effort != ReasoningEffort::None), c.style);
    EXPECT_EQ(thinking_kind(p), c.kind);
    nlohmann::json body = base;
    ProviderSettings settings;
    settings.reasoning_effort = c.effort;
    apply_openai_reasoning_params(body, p, settings);
    EXPECT_EQ(body, c.expected);
  }
}

TEST(ReasoningParams, HybridThinkingModels) {
  const struct {
    const char* base;
    const char* model;
    bool hybrid;
  } cases[] = {
      {"https://x", "qwen3-32b-think", true},
      {"https://x", "Qwen3-235B-A22B", true},
      {"https://x", "qwen3-32b", false},
      {"https://x", "qwen2.5-235b", false},
      {"https://x", "glm-z1-air", true},
      {"https://x", "GLM-4.5-Thinking", true},
      {"https://x", "glm-4.5", false},
      {"https://ark.cn-beijing.volces.com/api/v3", "doubao-seed-1.6", true},
      {"https://open.VolcEngine.example/api", "deepseek-thinking", true},
      {"https://x", "doubao-seed-1.6", false},
      {"https://x", "seed-thinking", false},
      {"https://x", "KIMI-k2-THINKING", true},
      {"https://x", "kimi-k2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " " + c.model);
    EXPECT_EQ(is_hybrid_thinking_model(c.base, c.model), c.hybrid);
  }
  // The hybrid rule governs the style once an effort is set.
  EXPECT_EQ(reasoning_history_mode(profile("https://ark.volces.com", "doubao-seed-1.6"), true), Mode::AlwaysReasoning);
  EXPECT_EQ(reasoning_history_mode(profile("https://x", "seed-thinking"), true), Mode::None);
}

TEST(ReasoningParams, ThinkingKindByProviderFirst) {
  ApiProfile gemini = profile("https://proxy.example.com", "gemini-2.5-pro");
  gemini.gemini_mode = true;
  EXPECT_EQ(thinking_kind(gemini), ThinkingKind::Switchable);
  // A Gemini address decides before the model's own family: a DeepSeek reasoner there does not think.
  EXPECT_EQ(thinking_kind(profile("https://generativelanguage.googleapis.com", "deepseek-r1")), ThinkingKind::None);
  // An Anthropic address likewise: o3 served there is no effort model.
  EXPECT_EQ(thinking_kind(profile("https://api.anthropic.com", "o3")), ThinkingKind::None);
  EXPECT_EQ(thinking_kind(profile("https://relay", "DeepSeek-R1")), ThinkingKind::Reasoner);
  EXPECT_EQ(thinking_kind(profile("https://relay", "gpt-4o")), ThinkingKind::None);
  // The gpt-5 family reasons by effort like the o-series.
  EXPECT_EQ(thinking_kind(profile("https://api.openai.com/v1", "GPT-5-mini")), ThinkingKind::Effort);
}

TEST(ReasoningParams, BodyThatIsNotAnObjectIsLeftAlone) {
  ProviderSettings settings;
  settings.reasoning_effort = ReasoningEffort::High;
  for (nlohmann::json body : {nlohmann::json::array({1, 2}), nlohmann::json("text")}) {
    SCOPED_TRACE(body.dump());
    const nlohmann::json before = body;
    apply_openai_reasoning_params(body, profile("https://api.deepseek.com", "deepseek-chat"), settings);
    apply_openai_reasoning_params(body, profile("https://api.openai.com", "o3"), settings);
    EXPECT_EQ(body, before);
  }
}

}  // namespace
}  // namespace zelt::provider
