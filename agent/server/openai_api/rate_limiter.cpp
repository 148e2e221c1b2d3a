#include "agent/server/openai_api/rate_limiter.hpp"

#include "agent/server/openai_api/gateway_settings.hpp"
#include "base/utf8.hpp"

namespace zelt::openai_api {

namespace {

constexpr std::int64_t kWindowSecs = 60;

}  // namespace

std::string gateway_rate_key(const server::HeaderList& headers, const provider::ChatCompletionsRequest& request) {
  if (request.user && !base::trim_unicode_space(*request.user).empty()) return "user:" + *request.user;
  if (auto token = server::bearer_token_from_headers(headers)) return "token:" + *token;
  return "anon";
}

std::string gateway_full_rate_key(const server::Request& http, const provider::ChatCompletionsRequest& request) {
  return http.peer_address + ":" + gateway_rate_key(http.headers, request);
}

GatewayRateLimiter::GatewayRateLimiter() : clock_(unix_seconds_now) {}

void GatewayRateLimiter::set_clock(UnixSeconds clock) {
  std::lock_guard lock(mu_);
  clock_ = std::move(clock);
}

void GatewayRateLimiter::clear() {
  std::lock_guard lock(mu_);
  table_.clear();
}

std::size_t GatewayRateLimiter::size() const {
  std::lock_guard lock(mu_);
  return table_.size();
}

void GatewayRateLimiter::drop_ended_windows(std::int64_t now) {
  for (auto it = table_.begin(); it != table_.end();)
    it = now - it->second.start >= kWindowSecs ? table_.erase(it) : std::next(it);
}

std::optional<provider::GatewayError> GatewayRateLimiter::check(std::string_view key, std::uint64_t limit) {
  if (limit == 0) return std::nullopt;
  const std::string name = base::trim_unicode_space(key).empty() ? std::string("anon") : std::string(key);
  std::lock_guard lock(mu_);
  const std::int64_t now = clock_();
  auto found = table_.find(name);
  if (found == table_.end()) {
    if (table_.size() >= kRateTableBound) drop_ended_windows(now);
    found = table_.emplace(name, Window{0, now}).first;
  }
  Window& window = found->second;
  if (std::max<std::int64_t>(now - window.start, 0) >= kWindowSecs) {
    window = Window{1, now};
    return std::nullopt;
  }
  if (window.count < limit) {
    ++window.count;
    return std::nullopt;
  }
  return provider::gateway_error("Rate limit exceeded", "rate_limit_error", "rate_limit_exceeded");
}

GatewayRateLimiter& gateway_rate_limiter() {
  static GatewayRateLimiter limiter;
  return limiter;
}

std::optional<provider::GatewayError> check_gateway_rate_limit(std::string_view key) {
  return gateway_rate_limiter().check(key, load_gateway_settings().rate_limit_per_min);
}

}  // namespace zelt::openai_api
