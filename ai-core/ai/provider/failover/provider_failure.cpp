#include "ai/provider/failover/provider_failure.hpp"

#include <array>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/provider/context_length_error.hpp"
#include "ai/provider/provider_log.hpp"
#include "ai/provider/text_case.hpp"
#include "base/http/url_text.hpp"
#include "task-governor/governor.hpp"

namespace zelt::provider {

namespace {

constexpr std::uint64_t kDefaultRetryAfterSecs = 5;

bool is_local_address(std::string_view address) {
  const std::string lower = unicode_lower(address);
  return lower.find("localhost") != std::string::npos ||
         lower.find("127.0.0.1") != std::string::npos || lower.starts_with("http://10.") ||
         lower.starts_with("http://172.") || lower.starts_with("http://192.168.");
}

// Twice the prompt, raised to the next multiple of 8192: a context size that fits the request
// with room for the reply.
std::uint64_t suggested_context_size(std::uint64_t prompt_tokens) {
  constexpr std::uint64_t kStep = 8192;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t twice = prompt_tokens > kMax / 2 ? kMax : prompt_tokens * 2;
  if (twice % kStep == 0) return twice;
  const std::uint64_t rounded = twice / kStep * kStep;
  return rounded > kMax - kStep ? kMax : rounded + kStep;
}

// `address`: the request address as shown, or null.
std::string context_overflow_text(std::string_view body, const std::string* address,
                                  const std::string& msg) {
  const std::string lower = unicode_lower(body);
  const bool sized = lower.find("exceed_context_size_error") != std::string::npos ||
                     lower.find("exceeds the available context size") != std::string::npos ||
                     lower.find("\"n_ctx\":") != std::string::npos;
  if (!sized) return msg;
  const auto n_ctx = number_after_key(body, "\"n_ctx\":");
  const auto n_prompt = number_after_key(body, "\"n_prompt_tokens\":");
  const auto remote_text = [&] {
    return fmt::format(
        "模型上下文窗口仅 {} tokens，本次请求需要 {}——请增大上下文窗口，或在 API "
        "配置中精简系统提示词/关闭部分工具。",
        *n_ctx, *n_prompt);
  };
  if (!address) return n_ctx && n_prompt ? remote_text() : msg;
  const bool local = is_local_address(*address);
  if (n_ctx && n_prompt) {
    if (!local) return remote_text();
    const auto s = suggested_context_size(*n_prompt);
    return fmt::format(
        "本地模型上下文窗口仅 {} tokens，本次请求需要 {}——请在 llama 启动参数调大 "
        "--ctx-size（建议 ≥{}，如 --ctx-size {}）后重启服务；或换用上下文窗口更大的模型。",
        *n_ctx, *n_prompt, s, s);
  }
  if (n_ctx && local)
    return fmt::format(
        "本地模型上下文窗口仅 {} tokens，小于本次请求——请用 --ctx-size 调大（建议 ≥16384）"
        "后重启服务。",
        *n_ctx);
  return msg;
}

std::uint64_t retry_after_secs(std::string_view body) {
  const auto value = nlohmann::json::parse(body, nullptr, false);
  if (!value.is_object()) return kDefaultRetryAfterSecs;
  const auto it = value.find("retry_after");
  if (it == value.end()) return kDefaultRetryAfterSecs;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return kDefaultRetryAfterSecs;
}

}  // namespace

ApiError classify_provider_http_error(std::uint16_t status, std::string_view body,
                                      std::optional<std::string_view> address) {
  const std::string_view snippet = first_chars(body, 300);
  std::optional<std::string> shown_address;
  if (address) shown_address = http::strip_url_credentials(*address);
  const std::string suffix =
      shown_address ? fmt::format(" (请求: {})", *shown_address) : std::string();
  provider_warn(kLogProvider, fmt::format("API 响应失败 {}{}：{}", status, suffix, snippet));
  if (status == 429) governor::count_provider_429();

  std::string msg = snippet.empty() ? fmt::format("HTTP {}", status)
                                    : fmt::format("HTTP {}: {}", status, snippet);
  msg += suffix;

  const std::string lower_snippet = unicode_lower(snippet);
  static constexpr std::array<std::string_view, 4> kBalanceWords = {
      "insufficient balance", "insufficient_quota", "billing", "quota exceeded"};
  bool balance = false;
  for (const auto w : kBalanceWords) balance = balance || lower_snippet.find(w) != std::string::npos;

  if ((status == 400 || status == 404 || status == 413) && is_context_length_error(body)) {
    return ApiError::context_overflow(
        context_overflow_text(body, shown_address ? &*shown_address : nullptr, msg));
  }
  switch (status) {
    case 400:
      return ApiError::config(std::move(msg));
    case 404:
      return ApiError::config(msg + " 请检查 API 基址是否包含 /v1，或连接模式与网关配置是否正确。");
    case 401:
    case 403:
      return ApiError::auth(std::move(msg));
    case 402:
      return ApiError::insufficient_balance(
          msg + "\n请前往对应模型平台充值，余额不足将导致所有模型请求失败。");
    case 429:
      return ApiError::rate_limited(std::move(msg), retry_after_secs(body));
    default:
      if (balance)
        return ApiError::insufficient_balance(msg + "\n检测到余额/配额不足，请前往对应模型平台充值。");
      return ApiError::network(std::move(msg));
  }
}

std::string format_transport_error(const http::TransportError& error) {
  std::string text = error.full_text();
  if (ascii_lower(text).find("body error") != std::string::npos) {
    return text +
           "\n提示：多为网络中断、代理截断流式连接，或 DeepSeek/网关临时故障。可尝试：关闭「流式输出」"
           "后重试；在 Web 聊天点「检测 API」；确认 base_url 为 https://api.deepseek.com 或 "
           "https://api.deepseek.com/v1；换网络或稍后再试。";
  }
  if (error.is_timeout())
    return text + "\n提示：请求超时。可缩短对话上下文、关闭流式输出，或检查网络与 API 状态。";
  return text;
}

std::optional<std::uint64_t> number_after_key(std::string_view text, std::string_view key) {
  const auto at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + key.size());
  if (const auto next = rest.find(key); next != std::string_view::npos) rest = rest.substr(0, next);
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (const char c : rest) {
    if (c < '0' || c > '9') break;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    value = value * 10 + d;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return value;
}

}  // namespace zelt::provider
