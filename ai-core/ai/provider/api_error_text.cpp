#include "ai/provider/api_error_text.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <optional>
#include <utility>

#include "ai/provider/call_model.hpp"

namespace zelt::provider {

namespace {

using Kind = ApiError::Kind;

// The decimal number that starts `text` (0 when none), and what follows it.
std::pair<std::uint64_t, std::string_view> leading_number(std::string_view text) {
  std::uint64_t value = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
  return {value, text.substr(i)};
}

// Cuts `suffix_start`…end off `text` when `text` ends in a part that starts with `suffix_start`
// and ends with `suffix_end`; gives the cut part without those markers.
std::optional<std::string_view> cut_tail(std::string_view& text, std::string_view suffix_start,
                                         std::string_view suffix_end) {
  if (!text.ends_with(suffix_end)) return std::nullopt;
  const auto at = text.rfind(suffix_start);
  if (at == std::string_view::npos) return std::nullopt;
  auto inner = text.substr(at + suffix_start.size(),
                           text.size() - at - suffix_start.size() - suffix_end.size());
  text = text.substr(0, at);
  return inner;
}

}  // namespace

ApiError api_error_from_display_text(std::string_view text) {
  if (text == kCancelledText) return ApiError::cancelled();
  struct Prefix {
    std::string_view text;
    Kind kind;
  };
  static constexpr std::array<Prefix, 11> kPrefixes{{
      {"配置错误: ", Kind::Config},
      {"网络错误: ", Kind::Network},
      {"速率限制: ", Kind::RateLimited},
      {"余额不足: ", Kind::InsufficientBalance},
      {"认证失败: ", Kind::Auth},
      {"Token 超限: ", Kind::TokenLimit},
      {"上下文超限: ", Kind::ContextOverflow},
      {"解析错误: ", Kind::Parse},
      {"权限不足: ", Kind::Permission},
      {"加密错误: ", Kind::Crypto},
      {"IO 错误: ", Kind::Io},
  }};
  for (const auto& prefix : kPrefixes) {
    if (!text.starts_with(prefix.text)) continue;
    auto rest = text.substr(prefix.text.size());
    ApiError error = ApiError::make(prefix.kind, {});
    if (prefix.kind == Kind::RateLimited) {
      if (auto wait = cut_tail(rest, "（等待 ", "s）")) error.retry_after_secs = leading_number(*wait).first;
    } else if (prefix.kind == Kind::TokenLimit) {
      if (auto counts = cut_tail(rest, "（已用 ", "）")) {
        auto [used, after] = leading_number(*counts);
        error.used = static_cast<std::uint32_t>(used);
        if (after.starts_with("/")) error.limit = static_cast<std::uint32_t>(leading_number(after.substr(1)).first);
      }
    } else if (prefix.kind == Kind::InsufficientBalance) {
      constexpr std::string_view kTail = "。请前往对应模型平台充值。";
      if (rest.ends_with(kTail)) rest.remove_suffix(kTail.size());
    }
    error.message = std::string(rest);
    return error;
  }
  constexpr std::string_view kTool = "工具 `";
  if (text.starts_with(kTool)) {
    auto rest = text.substr(kTool.size());
    if (const auto end = rest.find("` 错误: "); end != std::string_view::npos)
      return ApiError::tool(std::string(rest.substr(0, end)), std::string(rest.substr(end + std::string_view("` 错误: ").size())));
  }
  return ApiError::other(std::string(text));
}

}  // namespace zelt::provider
