// The handling of a sub-agent's reply that asks for tool calls: the severe-loop check over the
// reply, the role, deny, repeat and budget checks call by call, the automatic runs through the
// parent's guarded dispatch (masked, spilled, folded, marked as new information, with the
// one-time phase reminder), the calls queued for the user on the session's one list of parked
// calls, the round counters and stops, and the delegation's board and registry states at the end
// of the reply. Session thread, with exclusive use of the session; tools run one after another.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "ai/session/delegation/records.hpp"
#include "ai/session/tool_exec/round_guards.hpp"
#include "ai/tool_catalog/execute/tool_context.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::delegation {

// Handles `reply` of the delegation under `key` (nothing when the key is not active). `agent_id`
// and `agent_name` are the caller's copies of the record's. Calls whose arguments are not JSON
// are passed over (no tool message, counted nowhere). The limits the reply runs into are applied
// to the delegation in their order (apply_round_stop_verdict): the severe loop (no call ran), the
// no-progress stop or warning, the counter verdict; one that ends the delegation ends the
// handling at once (no end-of-reply states). `now` is the clock of the moved confirmation
// deadline.
void handle_subagent_tool_calls(session::Session& session, const tools::ToolContext& turn_context,
                                std::string_view key, const std::string& agent_id, const std::string& agent_name,
                                const RoundModelReply& reply,
                                std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

}  // namespace zelt::delegation
