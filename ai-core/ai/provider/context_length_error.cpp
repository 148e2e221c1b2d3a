#include "ai/provider/context_length_error.hpp"

#include <array>
#include <string>

#include "ai/provider/text_case.hpp"

namespace zelt::provider {

namespace {

constexpr std::array<std::string_view, 29> kPhrases = {
    "maximum context length",
    "context_length_exceeded",
    "reduce the length",
    "reduce your messages",
    "context window",
    "exceed_context_size_error",
    "exceeds the available context size",
    "max context length",
    "context length exceeded",
    "n_ctx",
    "prompt is too long",
    "too many tokens",
    "input is too long",
    "tokens > ",
    "payload size exceeds",
    "request payload size",
    "exceeds the limit",
    "token limit",
    "maximum tokens",
    "上下文",
    "长度超过",
    "超过限制",
    "超出限制",
    "超过上限",
    "超出上限",
    "输入过长",
    "请求过长",
    "prompt 过长",
    "tokens 超",
};

}  // namespace

bool is_context_length_error(std::string_view text) {
  const std::string lower = unicode_lower(text);
  for (const auto phrase : kPhrases)
    if (lower.find(phrase) != std::string::npos) return true;
  return false;
}

}  // namespace zelt::provider
