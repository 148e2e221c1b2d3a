// The error of a model call (and of many callers of the model: the turn loop, the gateway, tool
// runs). Its display text is what the user finally reads, so every variant has a fixed form.
// Header-only: the tool layer, which the provider library sits on, returns it too.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace zelt::provider {

struct ApiError {
  enum class Kind {
    Config,
    Network,
    RateLimited,
    InsufficientBalance,
    Auth,
    TokenLimit,
    ContextOverflow,
    Parse,
    Tool,
    Permission,
    Crypto,
    Io,
    Cancelled,
    Other,
  };

  Kind kind = Kind::Other;
  std::string message;                // every variant but Cancelled
  std::uint64_t retry_after_secs = 0;  // RateLimited
  std::uint32_t used = 0;              // TokenLimit
  std::uint32_t limit = 0;             // TokenLimit
  std::string tool_name;               // Tool

  bool operator==(const ApiError&) const = default;

  static ApiError make(Kind kind, std::string text) {
    ApiError e;
    e.kind = kind;
    e.message = std::move(text);
    return e;
  }
  static ApiError config(std::string text) { return make(Kind::Config, std::move(text)); }
  static ApiError network(std::string text) { return make(Kind::Network, std::move(text)); }
  static ApiError rate_limited(std::string text, std::uint64_t retry_after_secs) {
    ApiError e = make(Kind::RateLimited, std::move(text));
    e.retry_after_secs = retry_after_secs;
    return e;
  }
  static ApiError insufficient_balance(std::string text) {
    return make(Kind::InsufficientBalance, std::move(text));
  }
  static ApiError auth(std::string text) { return make(Kind::Auth, std::move(text)); }
  static ApiError token_limit(std::string text, std::uint32_t used, std::uint32_t limit) {
    ApiError e = make(Kind::TokenLimit, std::move(text));
    e.used = used;
    e.limit = limit;
    return e;
  }
  static ApiError context_overflow(std::string text) {
    return make(Kind::ContextOverflow, std::move(text));
  }
  static ApiError parse(std::string text) { return make(Kind::Parse, std::move(text)); }
  static ApiError tool(std::string name, std::string text) {
    ApiError e = make(Kind::Tool, std::move(text));
    e.tool_name = std::move(name);
    return e;
  }
  static ApiError permission(std::string text) { return make(Kind::Permission, std::move(text)); }
  static ApiError crypto(std::string text) { return make(Kind::Crypto, std::move(text)); }
  static ApiError io(std::string text) { return make(Kind::Io, std::move(text)); }
  static ApiError cancelled() { return make(Kind::Cancelled, {}); }
  static ApiError other(std::string text) { return make(Kind::Other, std::move(text)); }
};

// The display text, e.g. "网络错误: {message}" or "速率限制: {message}（等待 {seconds}s）".
inline std::string fmt_api_error(const ApiError& e) {
  using Kind = ApiError::Kind;
  switch (e.kind) {
    case Kind::Config: return fmt::format("配置错误: {}", e.message);
    case Kind::Network: return fmt::format("网络错误: {}", e.message);
    case Kind::RateLimited: return fmt::format("速率限制: {}（等待 {}s）", e.message, e.retry_after_secs);
    case Kind::InsufficientBalance:
      return fmt::format("余额不足: {}。请前往对应模型平台充值。", e.message);
    case Kind::Auth: return fmt::format("认证失败: {}", e.message);
    case Kind::TokenLimit:
      return fmt::format("Token 超限: {}（已用 {}/{}）", e.message, e.used, e.limit);
    case Kind::ContextOverflow: return fmt::format("上下文超限: {}", e.message);
    case Kind::Parse: return fmt::format("解析错误: {}", e.message);
    case Kind::Tool: return fmt::format("工具 `{}` 错误: {}", e.tool_name, e.message);
    case Kind::Permission: return fmt::format("权限不足: {}", e.message);
    case Kind::Crypto: return fmt::format("加密错误: {}", e.message);
    case Kind::Io: return fmt::format("IO 错误: {}", e.message);
    case Kind::Cancelled: return "已取消";
    case Kind::Other: return e.message;
  }
  return e.message;
}


}  // namespace zelt::provider
