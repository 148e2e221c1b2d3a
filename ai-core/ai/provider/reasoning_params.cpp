#include "ai/provider/reasoning_params.hpp"

#include <nlohmann/json.hpp>

#include "ai/provider/text_case.hpp"

namespace zelt::provider {

namespace {

bool has(std::string_view text, std::string_view fragment) {
  return text.find(fragment) != std::string_view::npos;
}

bool is_deepseek_family(std::string_view model, std::string_view address) {
  return has(address, "deepseek") || model.starts_with("deepseek") || has(model, "deep-seek");
}

// OpenAI's reasoning models: the o-series and the gpt-5 family. They take
// `max_completion_tokens` and only their default temperature.
bool is_o_series(std::string_view model) {
  for (std::string_view family : {"o1", "o3", "o4", "gpt-5"})
    if (model.starts_with(family)) return true;
  return false;
}

// The thinking variants of the Qwen3, GLM, Seed and Kimi families name themselves "thinking".
bool is_thinking_variant(std::string_view model) {
  if (!has(model, "thinking")) return false;
  return has(model, "qwen3") || has(model, "glm") || has(model, "seed") || has(model, "kimi");
}

}  // namespace

ReasoningHistoryMode reasoning_history_mode(const ApiProfile& profile, bool effort_set) {
  const std::string model = unicode_lower(profile.model);
  const std::string address = unicode_lower(profile.base_url);
  if (is_deepseek_family(model, address)) {
    if (has(model, "reasoner") || has(model, "-r1") || has(model, "deepseek-v4") ||
        has(model, "deepseek-v3.2") || model.ends_with("r1"))
      return ReasoningHistoryMode::AlwaysReasoning;
    return effort_set ? ReasoningHistoryMode::DeepSeekToggle : ReasoningHistoryMode::None;
  }
  if (is_o_series(model) && effort_set) return ReasoningHistoryMode::OSeries;
  if (has(model, "qwq") || has(model, "reasoner") || has(model, "-r1"))
    return ReasoningHistoryMode::AlwaysReasoning;
  if (effort_set && is_thinking_variant(model)) return ReasoningHistoryMode::AlwaysReasoning;
  return ReasoningHistoryMode::None;
}

void apply_openai_reasoning_params(nlohmann::json& body, const ApiProfile& profile,
                                   const ProviderSettings& settings) {
  const std::string model = unicode_lower(profile.model);
  const std::string address = unicode_lower(profile.base_url);
  const ReasoningEffort effort = settings.reasoning_effort;
  if (is_o_series(model)) {
    body.erase("temperature");
    if (const auto it = body.find("max_tokens"); it != body.end()) {
      nlohmann::json value = *it;
      body.erase(it);
      body["max_completion_tokens"] = std::move(value);
    }
    switch (effort) {
      case ReasoningEffort::None: break;
      case ReasoningEffort::Low: body["reasoning_effort"] = "low"; break;
      case ReasoningEffort::Medium: body["reasoning_effort"] = "medium"; break;
      case ReasoningEffort::High: body["reasoning_effort"] = "high"; break;
    }
    return;
  }
  const bool deepseek = is_deepseek_family(model, address);
  switch (reasoning_history_mode(profile, effort != ReasoningEffort::None)) {
    case ReasoningHistoryMode::DeepSeekToggle:
      body["thinking"] = {{"type", "enabled"}};
      body["reasoning_effort"] = effort == ReasoningEffort::High ? "max" : "high";
      break;
    case ReasoningHistoryMode::AlwaysReasoning:
      if (has(model, "deepseek-v4") || has(model, "deepseek-v3.2")) {
        body["reasoning_effort"] = effort == ReasoningEffort::None   ? "low"
                                   : effort == ReasoningEffort::High ? "max"
                                                                     : "high";
      } else if (deepseek) {
        body["thinking"] = {{"type", "disabled"}};
      }
      break;
    case ReasoningHistoryMode::None:
      if (deepseek) body["thinking"] = {{"type", "disabled"}};
      break;
    case ReasoningHistoryMode::OSeries:
      break;
  }
}

}  // namespace zelt::provider
