// Reading Anthropic's answers: a whole Messages reply into a `CompletionResult`, and Anthropic's
// usage object into `TokenUsage`. Pure.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ai/provider_error/api_error.hpp"
#include "ai/provider/call_model.hpp"

namespace zelt::provider {

// Parses a reply body: not JSON gives `Parse` with the parser's text. Otherwise its text blocks
// form the reply text, its thinking blocks the reasoning text (each absent when empty), its
// tool-use blocks the tool calls (arguments as compact JSON, "{}" without input), the first call
// carrying the first thinking block's `signature` (so the thinking can go back with the calls);
// usage from `usage`; the finish reason is left empty.
std::expected<CompletionResult, ApiError> anthropic_parse_response(std::string_view body);

// The four counts of an Anthropic usage object, each absent when the object does not carry it as
// a non-negative integer (a larger one keeps its low 32 bits). A stream gets them in pieces: the
// input counts in "message_start", the output count (and, from some services, the others again)
// in "message_delta"; `merge` lets the later counts replace the earlier ones they repeat.
struct AnthropicUsageCounts {
  std::optional<std::uint32_t> input_tokens;
  std::optional<std::uint32_t> cache_read_input_tokens;
  std::optional<std::uint32_t> cache_creation_input_tokens;
  std::optional<std::uint32_t> output_tokens;

  static AnthropicUsageCounts read(const nlohmann::json& usage);
  void merge(const AnthropicUsageCounts& later);
  // prompt = input + cache read + cache creation, completion = output, total = prompt +
  // completion, cache hit = cache read, cache miss = input + cache creation; sums saturate;
  // missing counts are 0.
  TokenUsage to_token_usage() const;
};

TokenUsage anthropic_parse_usage(const nlohmann::json& usage);

}  // namespace zelt::provider
