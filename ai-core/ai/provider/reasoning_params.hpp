// Which reasoning parameters a model takes and whether it wants the assistant messages' reasoning
// text back, from the lower-cased model name and base address. Pure; any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "ai/provider/provider_settings.hpp"

namespace zelt::provider {

// 0: no reasoning parameters, reasoning text never sent back; 1: an OpenAI reasoning model (the
// o-series, o1/o3/o4, and the gpt-5 family) with an effort; 2: the DeepSeek thinking toggle (a
// DeepSeek model that is not a reasoner, with an effort); 3: an always-reasoning model (DeepSeek reasoners, V4 and V3.2; QwQ, "reasoner" and
// "-r1" models; with an effort, the thinking variants of Qwen3, GLM, Seed and Kimi).
enum class ReasoningHistoryMode { None = 0, OSeries = 1, DeepSeekToggle = 2, AlwaysReasoning = 3 };

ReasoningHistoryMode reasoning_history_mode(const ApiProfile& profile, bool effort_set);

// Sets the reasoning members of an OpenAI-compatible request `body` (an object) for `profile`
// and the configured effort: for OpenAI reasoning models (o1/o3/o4, gpt-5) removes `temperature`,
// renames `max_tokens` to `max_completion_tokens` and sets `reasoning_effort`; otherwise by the history mode: the
// DeepSeek toggle sets `thinking` enabled and `reasoning_effort` ("max" for High, else "high");
// DeepSeek V4 and V3.2 take `reasoning_effort` ("low" for None, "max" for High, else "high");
// other DeepSeek reasoners and DeepSeek models without reasoning get `thinking` disabled.
void apply_openai_reasoning_params(nlohmann::json& body, const ApiProfile& profile,
                                   const ProviderSettings& settings);

}  // namespace zelt::provider
