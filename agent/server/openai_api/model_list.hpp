// The gateway's model list: the configured agents in stored order, then the built-in agents
// whose ids no configured agent took, each offered as a "model" whose id selects the agent. One
// process-wide cache keeps the last list for `models_cache_ttl_secs` (at least 5 seconds).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "ai/config/ai_config.hpp"
#include "ai/provider/gateway/gateway_wire.hpp"

namespace zelt::openai_api {

// The list of `config` with every entry `created` at `unix_seconds`.
provider::ModelList build_model_list(const config::AiConfig& config, std::int64_t unix_seconds);

// The cached list and when it was filled. The clocks are injected for tests; by default the
// steady clock and the system clock.
class ModelListCache {
 public:
  using Monotonic = std::function<std::chrono::steady_clock::time_point()>;
  using UnixSeconds = std::function<std::int64_t()>;

  ModelListCache();
  void set_clocks(Monotonic monotonic, UnixSeconds unix_seconds);
  void clear();

  // A copy of the cached list while its age in whole seconds is below `ttl_secs` (raised to 5);
  // otherwise a list built from `load_config()` (outside the lock), stored and returned. Two
  // concurrent listings after expiry may both build; the later store wins. Any thread.
  provider::ModelList list(std::uint64_t ttl_secs, const std::function<config::AiConfig()>& load_config);

 private:
  std::mutex mu_;
  Monotonic monotonic_;                                   // guarded by mu_
  UnixSeconds unix_seconds_;                              // guarded by mu_
  std::optional<std::chrono::steady_clock::time_point> filled_;  // guarded by mu_
  provider::ModelList cached_;                            // guarded by mu_
};

// The process-wide cache.
ModelListCache& model_list_cache();

// The list GET /v1/models answers, through the process-wide cache and the current configuration.
provider::ModelList gateway_model_list();
// The same with the request's configuration already read (used when the cache is rebuilt).
provider::ModelList gateway_model_list(const config::AiConfig& config);

}  // namespace zelt::openai_api
