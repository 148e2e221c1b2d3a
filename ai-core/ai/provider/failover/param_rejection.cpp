#include "ai/provider/failover/param_rejection.hpp"

#include <array>
#include <string>

#include "ai/provider/text_case.hpp"

namespace zelt::provider {

namespace {

template <std::size_t N>
bool contains_any(const std::string& text, const std::array<std::string_view, N>& words) {
  for (const auto w : words)
    if (text.find(w) != std::string::npos) return true;
  return false;
}

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool names_streaming(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_word_char(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && is_word_char(text[j])) ++j;
    const std::string_view word = text.substr(i, j - i);
    if (word.starts_with("stream") || word == "sse") return true;
    i = j;
  }
  return false;
}

}  // namespace

bool is_thinking_param_rejected(std::uint16_t status, std::string_view body) {
  if (status != 400) return false;
  static constexpr std::array<std::string_view, 8> kParams = {
      "reasoning_effort", "thinkingconfig", "thinking_config", "\"thinking\"", "thinkingbudget",
      "thinkinglevel",    "thinking_level", "thinking_budget"};
  static constexpr std::array<std::string_view, 5> kRefusals = {
      "unknown", "unsupported", "unrecognized", "not support", "invalid"};
  // With thinking on, the Messages interface wants the last assistant turn of a tool round to
  // begin with its signed thinking block, and refuses a block whose signature is not its own.
  static constexpr std::array<std::string_view, 3> kThinkingBlockRefusals = {
      "must start with a thinking block", "expected `thinking` or `redacted_thinking`",
      "invalid `signature` in `thinking` block"};
  const std::string lower = unicode_lower(body);
  return (contains_any(lower, kParams) && contains_any(lower, kRefusals)) ||
         contains_any(lower, kThinkingBlockRefusals);
}

bool is_stream_options_rejected(std::uint16_t status, std::string_view body) {
  if (status != 400 && status != 404 && status != 405 && status != 422) return false;
  static constexpr std::array<std::string_view, 9> kRefusals = {
      "not support", "unsupported", "unrecognized", "unknown",      "invalid",
      "not allowed", "not permitted", "extra inputs", "extra_forbidden"};
  const std::string lower = unicode_lower(body);
  return lower.find("stream_options") != std::string::npos && contains_any(lower, kRefusals);
}

bool is_stream_param_rejected(std::uint16_t status, std::string_view body) {
  if (status != 400 && status != 404 && status != 405 && status != 422) return false;
  static constexpr std::array<std::string_view, 7> kRefusals = {
      "not support", "unsupported", "unrecognized", "unknown",
      "invalid",     "not allowed", "does not support"};
  const std::string lower = unicode_lower(body);
  return names_streaming(lower) && contains_any(lower, kRefusals);
}

}  // namespace zelt::provider
