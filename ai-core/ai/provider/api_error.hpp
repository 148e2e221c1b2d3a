// The error of a model call (and of many callers of the model: the turn loop, the gateway, tool
// runs). Its display text is what the user finally reads, so every variant has a fixed form.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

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
std::string fmt_api_error(const ApiError& error);

}  // namespace zelt::provider
