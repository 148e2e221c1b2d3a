#include "ai/remote/remote_access.hpp"

#include <algorithm>

#include "ai/config_store/config_store.hpp"
#include "ai/remote/web_jobs.hpp"
#include "base/utf8.hpp"

namespace zelt::remote {

namespace {

// Whether an entry of the comma-separated `list` matches; `any_entry` tells whether the list
// holds any text at all.
bool list_matches(std::string_view list, std::string_view source) {
  while (true) {
    const auto comma = list.find(',');
    const std::string_view entry = base::trim_unicode_space(list.substr(0, comma));
    if (!entry.empty() && source.starts_with(entry)) return true;
    if (comma == std::string_view::npos) return false;
    list.remove_prefix(comma + 1);
  }
}

}  // namespace

bool source_ip_allowed(std::string_view source, const config::AiConfig& config) {
  if (list_matches(config.remote.blocked_ips, source)) return false;
  if (config.remote.allowed_ips.empty()) return true;
  return list_matches(config.remote.allowed_ips, source);
}

bool source_ip_allowed(std::string_view source) { return source_ip_allowed(source, config_store::current_ai_config()); }

bool RequestRateLimiter::admit(std::string_view source, Clock::time_point now) {
  std::lock_guard lock(mu_);
  auto it = counters_.find(source);
  if (it == counters_.end()) {
    if (counters_.size() >= kSourceLimit) {
      std::erase_if(counters_, [&](const auto& e) { return now - e.second.window_start > std::chrono::seconds(119); });
      if (counters_.size() >= kSourceLimit)
        counters_.erase(std::min_element(counters_.begin(), counters_.end(), [](const auto& a, const auto& b) {
          return a.second.window_start < b.second.window_start;
        }));
    }
    it = counters_.emplace(std::string(source), Counter{now, 0}).first;
  }
  Counter& c = it->second;
  if (now - c.window_start < kWindow) {
    if (c.count >= kLimit) return false;
    ++c.count;
    return true;
  }
  c.window_start = now;
  c.count = 1;
  return true;
}

std::optional<std::string> remote_session_info(std::string_view source, RequestRateLimiter::Clock::time_point now) {
  static RequestRateLimiter limiter;
  if (limiter.admit(source, now)) return std::nullopt;
  return std::string(remote_texts_english() ? "Too many requests; please try again later" : "请求过于频繁，请稍后再试");
}

}  // namespace zelt::remote
