#include "ai/provider/reasoning_params.hpp"

#include <nlohmann/json.hpp>

#include "ai/provider/anthropic/anthropic_request.hpp"
#include "ai/provider/gemini/gemini_request.hpp"
#include "ai/provider/model_capabilities.hpp"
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

bool is_deepseek_reasoner_name(std::string_view model) {
  return has(model, "reasoner") || has(model, "-r1") || model.ends_with("r1");
}

bool hybrid_thinking(std::string_view base, std::string_view model) {
  if (has(model, "qwen3") && (has(model, "think") || has(model, "235b"))) return true;
  if (has(model, "glm") && (has(model, "z1") || has(model, "thinking"))) return true;
  if ((has(base, "volces") || has(base, "volcengine")) && (has(model, "seed") || has(model, "thinking")))
    return true;
  return has(model, "kimi") && has(model, "thinking");
}

}  // namespace

bool is_hybrid_thinking_model(std::string_view base, std::string_view model) {
  return hybrid_thinking(unicode_lower(base), unicode_lower(model));
}

ThinkingKind thinking_kind(const ApiProfile& profile) {
  const std::string model = unicode_lower(profile.model);
  const std::string address = unicode_lower(profile.base_url);
  switch (detect_provider_kind(profile)) {
    case ProviderKind::Gemini:
      return is_gemini_thinking_model(profile.model) ? ThinkingKind::Switchable : ThinkingKind::None;
    case ProviderKind::Anthropic:
      return is_claude_thinking_model(profile.model) ? ThinkingKind::Switchable : ThinkingKind::None;
    case ProviderKind::OpenAiCompatible: break;
  }
  if (is_deepseek_family(model, address))
    return is_deepseek_reasoner_name(model) ? ThinkingKind::Reasoner : ThinkingKind::Switchable;
  if (is_o_series(model)) return ThinkingKind::Effort;
  if (has(model, "qwq") || has(model, "reasoner") || has(model, "-r1")) return ThinkingKind::Reasoner;
  if (hybrid_thinking(address, model)) return ThinkingKind::Switchable;
  return ThinkingKind::None;
}

ReasoningHistoryMode reasoning_history_mode(const ApiProfile& profile, bool effort_set) {
  const std::string model = unicode_lower(profile.model);
  const std::string address = unicode_lower(profile.base_url);
  if (is_deepseek_family(model, address)) {
    if (is_deepseek_reasoner_name(model) || has(model, "deepseek-v4") || has(model, "deepseek-v3.2"))
      return ReasoningHistoryMode::AlwaysReasoning;
    return effort_set ? ReasoningHistoryMode::DeepSeekToggle : ReasoningHistoryMode::None;
  }
  if (is_o_series(model) && effort_set) return ReasoningHistoryMode::OSeries;
  if (has(model, "qwq") || has(model, "reasoner") || has(model, "-r1"))
    return ReasoningHistoryMode::AlwaysReasoning;
  if (effort_set && hybrid_thinking(address, model)) return ReasoningHistoryMode::AlwaysReasoning;
  return ReasoningHistoryMode::None;
}

void apply_openai_reasoning_params(nlohmann::json& body, const ApiProfile& profile,
                                   const ProviderSettings& settings) {
  const std::string model = unicode_lower(profile.model);
  const std::string address = unicode_lower(profile.base_url);
  const ReasoningEffort effort = settings.reasoning_effort;
  if (!body.is_object()) return;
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
