// Who may use the remote HTTP surface and the web chat: the address lists of the configuration
// and the per-source request budget of the remote runtime. Any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ai/config/ai_config.hpp"

namespace zelt::remote {

// Whether `source` (an address as text) passes the configuration's `blocked_ips` and
// `allowed_ips`: comma-separated, entries trimmed, an entry matching when it is not empty and the
// source begins with it. A blocked match refuses; an empty allow list admits; otherwise a match
// of the allow list is needed.
bool source_ip_allowed(std::string_view source, const config::AiConfig& config);
// The same with the current configuration.
bool source_ip_allowed(std::string_view source);

// At most 60 requests of one source in a fixed window of 60 seconds; a refused request does not
// count. At most 4096 sources are tracked: a new one first drops the windows that began more than
// 119 seconds before, then the oldest. The mutex is held for one request.
class RequestRateLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::uint32_t kLimit = 60;
  static constexpr std::chrono::seconds kWindow{60};
  static constexpr std::size_t kSourceLimit = 4096;

  // Counts one request of `source` at `now`; true when admitted.
  bool admit(std::string_view source, Clock::time_point now);

 private:
  struct Counter {
    Clock::time_point window_start;
    std::uint32_t count = 0;
  };
  std::mutex mu_;
  std::map<std::string, Counter, std::less<>> counters_;  // guarded by mu_
};

// The runtime's request budget: nothing when `source` is admitted, else the refusal text
// ("Too many requests; please try again later" / "请求过于频繁，请稍后再试" by the runtime's
// prompt language).
std::optional<std::string> remote_session_info(std::string_view source,
                                               RequestRateLimiter::Clock::time_point now = RequestRateLimiter::Clock::now());

}  // namespace zelt::remote
