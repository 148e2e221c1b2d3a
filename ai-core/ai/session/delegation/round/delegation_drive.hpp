// The drive of a parent turn's delegations: at the top of each of the turn's tool rounds, run
// delegation rounds until no delegation is runnable, so that the parent model sees the results in
// the same turn. `parallel_delegation` asks for a drive outside the turn, which this build does
// not have: the turn drives its delegations whatever the setting. Session thread, with exclusive
// use of the session.
#pragma once

#include <cstdint>

#include "ai/session/delegation/round/delegation_round.hpp"

namespace zelt::delegation {

// How many rounds one drive runs at most: 4 × the default round limit, at least 64 while a
// workflow run is active and at least 8 otherwise.
std::uint64_t drive_round_cap(const config::AgentTaskSettings& settings, bool workflow_active);

// Whether the delegation may take another round: not stopped, rounds and calls below its limits.
bool delegation_runnable(const ActiveDelegation& delegation, const config::AgentTaskSettings& settings);

// Runs rounds (the turn's wait host) while the table holds a runnable delegation, no delegated
// call waits for the user and the cap is not reached.
// When the drive ended every delegation and every result reached the parent's messages, the
// results-ready and failure flags are cleared: the model's next request already carries them.
void start_delegations(session::Session& session, const tools::ToolContext& turn_context,
                       const RoundRequestOptions& options = {});

}  // namespace zelt::delegation
