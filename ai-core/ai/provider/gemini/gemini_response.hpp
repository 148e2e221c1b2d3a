// Reading a whole Gemini answer ("generateContent") into a `CompletionResult`, and Gemini's usage
// object into `TokenUsage`. Pure apart from the warning of an empty answer.
#pragma once

#include <expected>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ai/provider_error/api_error.hpp"
#include "ai/provider/call_model.hpp"

namespace zelt::provider {

// Parses an answer body. Errors: not JSON (`Parse`); a prompt blocked by `promptFeedback`; no
// candidates (with a WARN "空回复诊断(原始响应): …" under "ai.gemini"); a first candidate stopped
// for SAFETY or RECITATION; a candidate with neither text nor tool calls (its own texts for
// MAX_TOKENS and by prompt size) — all `Other` with the user's text. Otherwise the first
// candidate's text, thought text (promoted to the reply when it is all there is) and function
// calls (ids call_0, call_1, … with their thought signatures), the usage, and the finish reason
// as sent ("STOP" when absent).
std::expected<CompletionResult, ApiError> gemini_parse_response(std::string_view body);

// promptTokenCount and totalTokenCount as sent, candidatesTokenCount plus thoughtsTokenCount
// (saturating) as the completion; the cache hit is the
// cached count capped at the prompt, the miss the rest of the prompt. Counts that are not
// non-negative integers read as 0; larger ones keep their low 32 bits.
TokenUsage gemini_parse_usage(const nlohmann::json& usage);

}  // namespace zelt::provider
