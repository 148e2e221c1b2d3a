// The chat route's fixed-window rate limit: at most `rate_limit_per_min` requests per key within
// a 60-second window that begins with the first request after the previous window ran out. The
// key names the peer address and then the caller: the request's `user`, else its bearer token,
// else "anon". Ended windows are dropped once the table holds more than kRateTableBound keys,
// so callers that change `user` on every request cannot grow it without end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "agent/server/http_exchange.hpp"
#include "ai/provider/gateway/gateway_engine.hpp"

namespace zelt::openai_api {

inline constexpr std::size_t kRateTableBound = 4096;

// "user:" and `user` as sent when it is not blank after trimming; else "token:" and the bearer
// token; else "anon".
std::string gateway_rate_key(const server::HeaderList& headers, const provider::ChatCompletionsRequest& request);

// The full key of a request: its peer address, ":" and gateway_rate_key.
std::string gateway_full_rate_key(const server::Request& http, const provider::ChatCompletionsRequest& request);

class GatewayRateLimiter {
 public:
  using UnixSeconds = std::function<std::int64_t()>;

  GatewayRateLimiter();
  // The clock that starts windows (seconds since the Unix epoch); for tests.
  void set_clock(UnixSeconds clock);
  void clear();
  std::size_t size() const;

  // Counts a request of `key` (blank: "anon") against `limit` per window; 0 means no limit. The
  // error "Rate limit exceeded" ("rate_limit_error", "rate_limit_exceeded") when the window is
  // full; a refused request does not count. Any thread.
  std::optional<provider::GatewayError> check(std::string_view key, std::uint64_t limit);

 private:
  struct Window {
    std::uint64_t count = 0;
    std::int64_t start = 0;
  };
  void drop_ended_windows(std::int64_t now);

  mutable std::mutex mu_;
  UnixSeconds clock_;                   // guarded by mu_
  std::map<std::string, Window> table_;  // guarded by mu_
};

// The process-wide table.
GatewayRateLimiter& gateway_rate_limiter();

// The process-wide table with the current `rate_limit_per_min`.
std::optional<provider::GatewayError> check_gateway_rate_limit(std::string_view key);

}  // namespace zelt::openai_api
