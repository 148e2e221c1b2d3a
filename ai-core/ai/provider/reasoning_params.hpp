// Which reasoning parameters a model takes, whether it wants the assistant messages' reasoning
// text back, and whether and how it thinks at all, from the lower-cased model name and base
// address (plain substring tests, never parsed as a URL). Pure; any thread.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ai/provider/provider_settings.hpp"

namespace zelt::provider {

// The hybrid thinking models, which think when asked to: with `model` and `base` lower-cased,
// Qwen3 with "think" or "235b", GLM with "z1" or "thinking", Seed or "thinking" models on a
// Volcengine address ("volces", "volcengine"), and Kimi with "thinking". The arguments are taken
// in any case.
bool is_hybrid_thinking_model(std::string_view base, std::string_view model);

// The reasoning style of a model, which says what the request body carries and whether the
// assistant messages' reasoning text goes back. 0: no reasoning parameters, reasoning text never
// sent back; 1: an OpenAI reasoning model (the o-series, o1/o3/o4, and the gpt-5 family) with an
// effort; 2: the DeepSeek thinking toggle (a DeepSeek model that is not a reasoner, with an
// effort); 3: an always-reasoning model (DeepSeek reasoners, V4 and V3.2; QwQ, "reasoner" and
// "-r1" models; with an effort, the hybrid thinking models of is_hybrid_thinking_model).
enum class ReasoningHistoryMode { None = 0, OSeries = 1, DeepSeekToggle = 2, AlwaysReasoning = 3 };

ReasoningHistoryMode reasoning_history_mode(const ApiProfile& profile, bool effort_set);

// Whether and how a model thinks, for the response step.
enum class ThinkingKind {
  None,
  // Thinking can be switched on.
  Switchable,
  // The model always reasons and returns reasoning content.
  Reasoner,
  // An OpenAI reasoning model (o1/o3/o4, gpt-5): reasoning is governed by an effort level.
  Effort,
};

// The first rule that matches: a Gemini profile (detect_provider_kind: `gemini_mode`, or an
// address naming "generativelanguage" or "googleapis") is Switchable when
// is_gemini_thinking_model holds; an Anthropic one (an address naming "anthropic", or a model
// starting with "claude") is Switchable when is_claude_thinking_model holds; a DeepSeek model is
// Reasoner for "reasoner", "-r1" or a name ending in "r1", else Switchable; any other model is
// Effort for o1/o3/o4/gpt-5, Reasoner for "qwq", "reasoner" or "-r1", Switchable when
// is_hybrid_thinking_model holds, else None.
ThinkingKind thinking_kind(const ApiProfile& profile);

// Sets the reasoning members of an OpenAI-compatible request `body` for `profile` and the
// configured effort: for OpenAI reasoning models (o1/o3/o4, gpt-5) removes `temperature`, renames
// `max_tokens` to `max_completion_tokens` and sets `reasoning_effort`; otherwise by the history
// mode: the DeepSeek toggle sets `thinking` enabled and `reasoning_effort` ("max" for High, else
// "high"); DeepSeek V4 and V3.2 take `reasoning_effort` ("low" for None, "max" for High, else
// "high"); other DeepSeek reasoners and DeepSeek models without reasoning get `thinking`
// disabled. A body that is not an object is left as it is. A member set replaces an earlier value.
void apply_openai_reasoning_params(nlohmann::json& body, const ApiProfile& profile,
                                   const ProviderSettings& settings);

}  // namespace zelt::provider
