// The console's self-evolution page on the main server, both at admin level: GET
// /api/self_evolution shows the settings, the newest candidates and the journal (at most
// "limit", 50 by default, 1 to 200); POST acts on one candidate ("promote", "reject", "rollback",
// "l2"), its id checked before its action. The candidate store and the gate belong to the
// self-evolution subsystem, which fills the services at program start; until then the lists are
// empty and every action answers that it is not available in this build. Handlers run on the
// worker pool, so the long L2 gate never holds a network thread.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/server/router.hpp"
#include "agent/server/web_api/web_api_router.hpp"

namespace zelt::web_api {

struct SelfEvolutionServices {
  using Listing = std::function<std::expected<std::vector<nlohmann::json>, std::string>(std::size_t limit)>;
  using Action = std::function<std::expected<std::string, std::string>(std::string_view candidate_id)>;
  // The stored candidates newest first (by "created_at", then "id"), at most `limit`.
  Listing list_candidates;
  // The journal's entries newest first, at most `limit`.
  Listing list_journal;
  // Each the message of a done action, or its error text. The L2 gate may run long and may throw:
  // that is a failed task.
  Action promote, reject, rollback, run_gate_l2;
};

// The stand-in text of an action whose service is not installed.
inline constexpr std::string_view kSelfEvolutionNotInBuild = "self-evolution candidates are not available in this build";

// Fills the services. Program start (tests may change them anywhere).
void install_self_evolution_services(SelfEvolutionServices services);

void add_self_evolution_routes(server::Router& router, const WebApiState& state);

}  // namespace zelt::web_api
