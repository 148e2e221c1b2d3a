#include "ai/provider/failover/provider_health.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "ai/provider/provider_log.hpp"
#include "base/time.hpp"

namespace zelt::provider {

namespace {

constexpr std::uint64_t kMinRateLimitSecs = 30;
constexpr std::uint64_t kMaxRateLimitSecs = 900;
constexpr std::uint64_t kNetworkBaseSecs = 60;
constexpr std::uint64_t kNetworkMaxSecs = 600;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                            : a + b;
}

}  // namespace

void ProviderHealthTable::record_failure(std::string_view profile_id, const ApiError& error,
                                         std::uint64_t now) {
  const bool network = error.kind == ApiError::Kind::Network;
  if (!network && error.kind != ApiError::Kind::RateLimited) return;
  std::uint64_t cooldown =
      network ? 0 : std::clamp(error.retry_after_secs, kMinRateLimitSecs, kMaxRateLimitSecs);

  std::lock_guard lock(mu_);
  auto it = entries_.find(profile_id);
  if (it == entries_.end()) it = entries_.emplace(std::string(profile_id), ProviderHealth{}).first;
  ProviderHealth& entry = it->second;

  if (entry.cooldown_until != 0 && entry.cooldown_until <= now) {
    // The cooldown is over: the count starts afresh with this failure.
    entry.cooldown_until = 0;
    entry.failures = 1;
    if (network) return;
  } else {
    const std::uint32_t before = entry.failures;
    if (entry.failures != std::numeric_limits<std::uint32_t>::max()) ++entry.failures;
    if (network) {
      if (before == 0) return;  // one failure alone does not trip
      const std::uint32_t doublings = std::min<std::uint32_t>(entry.failures - 2, 4);
      cooldown = std::min(kNetworkBaseSecs << doublings, kNetworkMaxSecs);
    }
  }
  const std::uint64_t new_end = saturating_add(now, cooldown);
  entry.cooldown_until = std::max(new_end, entry.cooldown_until);
  provider_warn(kLogHealth, fmt::format("trip profile={} failures={} cooldown={}s", profile_id,
                                        entry.failures, cooldown));
}

void ProviderHealthTable::record_success(std::string_view profile_id) {
  std::lock_guard lock(mu_);
  if (const auto it = entries_.find(profile_id); it != entries_.end()) entries_.erase(it);
}

Cooldown ProviderHealthTable::cooldown_remaining(std::string_view profile_id,
                                                 std::uint64_t now) const {
  std::lock_guard lock(mu_);
  const auto it = entries_.find(profile_id);
  if (it == entries_.end()) return {};
  const std::uint64_t until = it->second.cooldown_until;
  const std::uint64_t left = until > now ? until - now : 0;
  return Cooldown{left != 0, left};
}

std::optional<ProviderHealth> ProviderHealthTable::entry(std::string_view profile_id) const {
  std::lock_guard lock(mu_);
  const auto it = entries_.find(profile_id);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void ProviderHealthTable::warn_all_cooling() const {
  provider_warn(kLogHealth, "all candidate profiles are cooling down; trying original order");
}

ProviderHealthTable& provider_health_table() {
  static ProviderHealthTable table;
  return table;
}

void record_provider_failure(std::string_view profile_id, const ApiError& error, std::uint64_t now) {
  provider_health_table().record_failure(profile_id, error, now);
}

void record_provider_success(std::string_view profile_id) {
  provider_health_table().record_success(profile_id);
}

Cooldown provider_cooldown_remaining(std::string_view profile_id, std::uint64_t now) {
  return provider_health_table().cooldown_remaining(profile_id, now);
}

std::uint64_t health_clock_now() { return base::unix_now_secs(); }

}  // namespace zelt::provider
