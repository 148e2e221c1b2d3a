// The actor's turn: the message accepted (a slash command answered at once), then at most 12
// rounds, each a model step through the turn loop or the wait for the user's confirmations,
// with the commands that arrived meanwhile given back to the actor, the delegation status and
// follow-up, and the end of the turn. The actor's frame around it (session_loop.cpp) resets the
// live state, reports the error and sends `TurnDone`.
#pragma once

#include <string>

#include "ai/provider/provider_transport.hpp"
#include "ai/session/session_command.hpp"
#include "ai/session/turn_commands.hpp"
#include "base/error.hpp"

namespace zelt::session {

struct Session;

inline constexpr std::uint32_t kMaxTurnRounds = 12;

// The final reply of the turn, or the error text that ended it (reported by the frame as
// `Error` "turn"); an error of another kind is emitted here and the reply is empty.
Result<std::string> run_turn_rounds(Session& session, StartTurn& turn, TurnHandles& handles,
                                    const provider::ProviderTransport& transport =
                                        provider::default_provider_transport());

}  // namespace zelt::session
