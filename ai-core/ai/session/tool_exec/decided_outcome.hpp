// The outcome of a call the user decided on: before it runs, whether it may run at all (its
// ticket still fits the call, it does not repeat a call made with the same arguments); after it
// ran, the tool message for the model, the journal entry, the bookkeeping of plans and
// delegations, and the removal of the parked call. Result markers are honoured here exactly as in
// result processing: only from the tools that produce them. Log targets "ai.tool", "ai.ticket",
// "ai.delegation".
//
// Driver thread; owns the session for the call.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/chat/app_action.hpp"
#include "ai/provider_error/api_error.hpp"
#include "ai/session/session_parts.hpp"

namespace zelt::session {

struct Session;

// What the decided-call road gives after running a call.
struct DecidedSuccess {
  std::string text;
  std::optional<std::string> route_note;
  std::vector<chat::AppAction> ide_actions;
};
using DecidedOutcome = std::expected<DecidedSuccess, provider::ApiError>;

// The parked call at `index` when it may run (its id then counts as executing); none when it was
// answered without running (a duplicate); `Other` "无效确认项" for an index past the end, and
// `Permission` with the reason when its ticket refuses the call (the call is then removed).
std::expected<std::optional<PendingToolCall>, provider::ApiError> skip_duplicate_tool_call(Session& session,
                                                                                           std::size_t index);

// Records what the decided call did. A call no longer parked (the turn was interrupted) reaches
// only the user and the journal.
void record_tool_outcome(Session& session, std::string_view call_id, PendingToolCall call, DecidedOutcome outcome);

// The success road of record_tool_outcome (and a delegated call's failure): markers, masking,
// spilling, folding, the tool message and the removal of the parked call.
void apply_tool_result(Session& session, const PendingToolCall& call, std::string text, bool success);

}  // namespace zelt::session
