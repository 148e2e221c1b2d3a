// The copies of a parked tool call that the session hands on for calls the user has not decided
// yet: the main fields for the session loop, and the snapshot for the session's published state.
// Kept apart from session_parts.hpp so that their readers alone depend on them.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/session/session_parts.hpp"

namespace zelt::session {

struct Session;

struct PendingCallCopy {
  std::string call_id;
  std::string tool_name;
  std::string summary;
  nlohmann::json arguments;
  bool operator==(const PendingCallCopy&) const = default;
};

// The call's id, tool name, summary and arguments; none when its id is in `skipped_ids`. Pure; any
// thread.
inline std::optional<PendingCallCopy> pending_call_copy(const PendingToolCall& call,
                                                        const std::set<std::string>& skipped_ids) {
  if (skipped_ids.contains(call.call_id)) return std::nullopt;
  return PendingCallCopy{call.call_id, call.tool_name, call.summary, call.arguments};
}

// A parked call as the session's published state shows it.
struct PendingCallSnapshot {
  PendingToolCall call;
  // The details of the call's confirmation that the session keeps by call id. The session keeps
  // none in this build, so this is always absent.
  std::optional<nlohmann::json> confirmation;
  // The uses an answer of "trust this tool" would grant: the setting, never above kMaxTrustUses.
  std::uint32_t remote_tool_trust_after_approvals = 0;
  bool operator==(const PendingCallSnapshot&) const = default;
};

// The snapshot of `call`, one of the session's parked calls; none when the call is already
// decided (its id is in the session's decided_call_ids). Driver thread, with the session it owns.
std::optional<PendingCallSnapshot> pending_call_snapshot(const Session& session, const PendingToolCall& call);

}  // namespace zelt::session
