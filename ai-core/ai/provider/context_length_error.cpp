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

bool is_context_overflow_error(const ApiError& error) {
  const std::string display = fmt_api_error(error);
  const std::string lower = unicode_lower(display);
  const auto has = [&](std::string_view phrase) { return lower.find(phrase) != std::string::npos; };
  // The output limit was hit, not the window.
  if (has("maxoutputtokens") || has("max_output_tokens") || has("输出上限") || has("输出被截断")) return false;
  if (error.kind == ApiError::Kind::ContextOverflow) return true;
  if (is_context_length_error(display)) return true;
  return has("空候选") || has("prompttokens");
}

}  // namespace zelt::provider
