// The copy of a parked tool call's main fields that the session loop hands on, for calls the
// user has not decided yet. Kept apart from session_parts.hpp so that its readers alone depend
// on it. Pure; any thread.
#pragma once

#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/session/session_parts.hpp"

namespace zelt::session {

struct PendingCallCopy {
  std::string call_id;
  std::string tool_name;
  std::string summary;
  nlohmann::json arguments;
  bool operator==(const PendingCallCopy&) const = default;
};

// The call's id, tool name, summary and arguments; none when its id is in `skipped_ids`.
inline std::optional<PendingCallCopy> pending_call_copy(const PendingToolCall& call,
                                                        const std::set<std::string>& skipped_ids) {
  if (skipped_ids.contains(call.call_id)) return std::nullopt;
  return PendingCallCopy{call.call_id, call.tool_name, call.summary, call.arguments};
}

}  // namespace zelt::session
