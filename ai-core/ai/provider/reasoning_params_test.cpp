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

}  // namespace
}  // namespace zelt::provider
