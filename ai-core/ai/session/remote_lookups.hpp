// What the remote chat channels ask of the session pool and its sessions: whether a tool counts
// as having side effects (for remote tool trust), the pool's per-source tables, and cancelling
// or pre-empting a source's running turn. Each table lookup holds that table's mutex alone and
// never while a command is sent. Any thread.
#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "ai/session/remote_runtime.hpp"

namespace zelt::session {

// The environment variable naming tools that never count as having side effects.
inline constexpr std::string_view kRemoteTrustAllowVariable = "PELORA_REMOTE_TRUST_ALLOW";
// How long a remote turn may show no progress before a new message from its source pre-empts it.
inline constexpr std::chrono::seconds kStaleRemoteTurn{90};

// The allow set of a variable's value: split at commas, trimmed, empty names dropped, legacy names
// renamed.
std::set<std::string, std::less<>> parse_remote_trust_allow(std::string_view value);

// Whether `name` has side effects, with `allow` as the allow set: a listed tool, a custom tool or a
// catalogue tool of kind AppControl or Shell, unless the allow set names it.
bool is_side_effect_tool(std::string_view name, const std::set<std::string, std::less<>>& allow);
// The same with the allow set read from the environment once per process.
bool is_side_effect_tool(std::string_view name);

// Reads of the runtime's phase table: whether a turn of the source waits for a typed answer on a
// confirmation channel (the answer then goes through deliver_reply instead of starting a turn),
// and whether the source holds a pending latch.
bool remote_confirm_pending(const RemoteRuntime& runtime, std::string_view source);
bool remote_input_latch_pending(const RemoteRuntime& runtime, std::string_view source);
void mark_remote_source_pooled(RemoteRuntime& runtime, std::string_view source);

// Sets the cancel flag of the source's running turn and sends Cancel to the source's registered
// turn, or, without one, to its pool session when that has work in progress (a send to an ended
// driver is ignored).
void cancel_remote_turn(RemoteRuntime& runtime, std::string_view source);

// When the source's turn has shown no progress for more than kStaleRemoteTurn at `now`: cancels
// it, removes it from the turn table, logs the warning and sends Cancel to the source's pool
// session. True when a turn was pre-empted.
bool preempt_stale_remote_turn(RemoteRuntime& runtime, std::string_view source,
                               std::chrono::steady_clock::time_point now);

}  // namespace zelt::session
