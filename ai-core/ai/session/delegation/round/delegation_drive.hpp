// The drive of a session's registered delegations: delegation rounds one after another until no
// delegation is runnable, with the user's steering from the delegation mailbox passed on between
// rounds and a warning to the parent about a sub-agent that keeps repeating its calls.
//
// Two forms share one body. `start_delegations` runs inside the parent's turn, at the top of each
// of its tool rounds, so that the parent model sees the results in the same turn; with
// `task.parallel_delegation` on it does nothing and `run_background_delegations` drives the
// delegations instead, outside any turn: the session's command loop, the terminal chat after a
// pass and the actor's turn between its model steps call it while the session's
// delegation-pending flag is set, and the results reach the parent through the delivery queue.
//
// Session thread, with exclusive use of the session; only the mailbox is shared, locked just long
// enough to take its contents.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ai/session/delegation/round/delegation_round.hpp"

namespace zelt::delegation {

// How many rounds one drive runs at most: 4 × the default round limit, at least 64 while a
// workflow run is active and at least 8 otherwise.
std::uint64_t drive_round_cap(const config::AgentTaskSettings& settings, bool workflow_active);

// Whether the delegation may take another round: not stopped, rounds and calls below its limits.
bool delegation_runnable(const ActiveDelegation& delegation, const config::AgentTaskSettings& settings);

// The turn's form: nothing with `parallel_delegation` on; else, unless a delegated call waits for
// the user, rounds (the turn's wait host) while the table holds a runnable delegation and the cap
// is not reached. Clears the delegation-pending flag when it drove or found a call waiting.
// When the drive ended every delegation and every result reached the parent's messages, the
// results-ready and failure flags are cleared: the model's next request already carries them.
void start_delegations(session::Session& session, const tools::ToolContext& turn_context,
                       const RoundRequestOptions& options = {});

// What the caller of the form outside the turn adds: `each_iteration` runs at the start of every
// round's iteration (the session driver republishes its shared snapshot there), `notice` gets the
// receipts of the queued control actions (they are logged either way).
struct BackgroundDriveHooks {
  std::function<void()> each_iteration;
  std::function<void(std::string)> notice;
};

// The form outside the turn: at most 60 passes while the delegation-pending flag is set, each
// first applying the queued delegation controls and the confirmation time-out, then driving the
// delegations as the turn's form does, with `host` as every round's wait host and no client
// attached. The number of passes run.
std::uint32_t run_background_delegations(session::Session& session, const RoundWaitHost& host,
                                         const BackgroundDriveHooks& hooks = {},
                                         const RoundRequestOptions& options = {});

}  // namespace zelt::delegation
