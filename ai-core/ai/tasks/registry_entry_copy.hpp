// The copy of one live entry of the delegation registry, for readers that work on it without the
// registry's lock (the task-board synchronisation). Kept apart from background_agents.hpp so that
// its readers alone depend on it. Any thread.
#pragma once

#include <mutex>
#include <optional>
#include <string_view>

#include "ai/tasks/background_agents.hpp"

namespace zelt::tasks {

// Every field of the running entry under `key`, copied under the registry's lock; none when no
// entry runs under that key (a finished entry is no live one).
inline std::optional<BackgroundAgentEntry> registry_entry_copy(const DelegationRegistry& registry,
                                                               std::string_view key) {
  std::lock_guard lock(registry.mu);
  const auto found = registry.running.find(key);
  if (found == registry.running.end()) return std::nullopt;
  return found->second;
}

}  // namespace zelt::tasks
