#include "ai/remote/channel_start.hpp"

#include <mutex>
#include <set>

namespace zelt::remote {

namespace {

struct ChannelStartRegistry {
  std::mutex mu;
  std::set<std::string, std::less<>> labels;  // guarded by mu
};

// Never destroyed, so a channel thread that claims during exit finds it still there.
ChannelStartRegistry& channel_start_registry() {
  static auto* registry = new ChannelStartRegistry;
  return *registry;
}

}  // namespace

bool claim_channel_start(std::string_view label, std::vector<std::string>& started,
                         std::vector<std::string>& already_running) {
  auto& registry = channel_start_registry();
  bool inserted = false;
  {
    std::lock_guard lock(registry.mu);
    inserted = registry.labels.emplace(label).second;
  }
  (inserted ? started : already_running).emplace_back(label);
  return inserted;
}

}  // namespace zelt::remote
