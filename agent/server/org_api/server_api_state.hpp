// The server's shared state as the organisation routes (tickets, teams) see it: the
// configuration snapshot, the admin token, a project root that overrides the configuration, the
// registry of open IDE connections, and the tickets whose decision is in progress. Each router
// holds a copy; the copies share the registry and the set of tickets in flight.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace zelt::config {
struct AiConfig;
}

namespace zelt::server {
struct IdeConnections;
}

namespace zelt::org_api {

// The (organisation id, ticket id) pairs whose decision request is running, one set per process.
struct TicketsInFlight {
  std::mutex mu;
  std::set<std::pair<std::string, std::string>> pairs;  // guarded by mu
};

struct ServerApiState {
  // When absent, each request reads the current configuration.
  std::shared_ptr<const config::AiConfig> config;
  std::string admin_token;  // empty when unset
  std::optional<std::filesystem::path> project_root;
  std::shared_ptr<server::IdeConnections> ide_connections;
  std::shared_ptr<TicketsInFlight> tickets_in_flight = std::make_shared<TicketsInFlight>();
  // The pause between two rereads of a decided ticket (100 ms); tests pass time their own way.
  std::function<void()> decision_pause;
};

}  // namespace zelt::org_api
