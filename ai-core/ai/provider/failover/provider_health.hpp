// The provider health breaker: an API profile that keeps failing with transport errors, or that
// the provider rate-limits, cools down for a while so that the failover chain tries the other
// profiles first. One table per process, in memory only: after a restart every profile is healthy.
//
// Only `Network` and `RateLimited` errors count. Network failures trip from the second in a row:
// 60 s, then 120, 240, 480 and 600 s from the sixth on; a rate limit trips at once for its wait,
// clamped to 30..900 s. A running cooldown is never shortened. A success forgets the profile; the
// first counted failure after an expired cooldown starts the count afresh without a cooldown.
//
// Times are whole seconds since the Unix epoch, passed in by the caller (0 when the clock cannot
// be read). Thread-safety: every operation takes the table's one mutex; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/provider_error/api_error.hpp"

namespace zelt::provider {

struct ProviderHealth {
  std::uint64_t cooldown_until = 0;  // 0: no cooldown
  std::uint32_t failures = 0;        // counted failures since the last success or expired cooldown
  bool operator==(const ProviderHealth&) const = default;
};

struct Cooldown {
  bool cooling = false;
  std::uint64_t seconds_left = 0;
  bool operator==(const Cooldown&) const = default;
};

class ProviderHealthTable {
 public:
  // Counts a failure of `profile_id` at `now` and may start or extend its cooldown; writes
  // "trip profile={} failures={} cooldown={}s" (WARN, "ai.provider.health") when it does. Errors
  // of other kinds change nothing.
  void record_failure(std::string_view profile_id, const ApiError& error, std::uint64_t now);
  // Forgets the profile's entry.
  void record_success(std::string_view profile_id);
  // How long the profile still cools down at `now`; (false, 0) for a profile without an entry.
  Cooldown cooldown_remaining(std::string_view profile_id, std::uint64_t now) const;
  // The profile's entry, if it has one.
  std::optional<ProviderHealth> entry(std::string_view profile_id) const;

  // The candidates that are not cooling at `now`, in their order; when every one is cooling, all
  // of them unchanged, with the WARN line "all candidate profiles are cooling down; trying
  // original order". `Profile` is a profile, a pointer to one or a reference wrapper, anything
  // with an `id` text.
  template <class Profile>
  std::vector<Profile> filter_cooling(std::vector<Profile> candidates, std::uint64_t now) const;

 private:
  template <class Profile>
  static std::string_view id_of(const Profile& p) {
    if constexpr (requires { p->id; })
      return p->id;
    else if constexpr (requires { p.get().id; })
      return p.get().id;
    else
      return p.id;
  }
  void warn_all_cooling() const;

  mutable std::mutex mu_;
  std::map<std::string, ProviderHealth, std::less<>> entries_;  // guarded by mu_
};

// The process-wide table, created empty on first use.
ProviderHealthTable& provider_health_table();

// The operations on the process-wide table.
void record_provider_failure(std::string_view profile_id, const ApiError& error, std::uint64_t now);
void record_provider_success(std::string_view profile_id);
Cooldown provider_cooldown_remaining(std::string_view profile_id, std::uint64_t now);

// Filters with the process-wide table at the current time (an empty list is returned without
// reading the clock).
template <class Profile>
std::vector<Profile> filter_cooling_profiles(std::vector<Profile> candidates);

// Seconds since the Unix epoch now; 0 when the clock reads earlier.
std::uint64_t health_clock_now();

// ---------------------------------------------------------------------------------------------

template <class Profile>
std::vector<Profile> ProviderHealthTable::filter_cooling(std::vector<Profile> candidates,
                                                         std::uint64_t now) const {
  if (candidates.empty()) return candidates;
  std::vector<Profile> usable;
  for (const Profile& p : candidates)
    if (!cooldown_remaining(id_of(p), now).cooling) usable.push_back(p);
  if (!usable.empty()) return usable;
  warn_all_cooling();
  return candidates;
}

template <class Profile>
std::vector<Profile> filter_cooling_profiles(std::vector<Profile> candidates) {
  if (candidates.empty()) return candidates;
  return provider_health_table().filter_cooling(std::move(candidates), health_clock_now());
}

}  // namespace zelt::provider
