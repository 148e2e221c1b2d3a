// The session's writers of its conversation's turn journal (the file, its rotation and its
// reader belong to the conversation store, ai/conversation/turn_journal.hpp): the records that
// open and close a turn, the records of each tool call, and the one commit through which every
// journal record of a session goes. A session without a conversation, or before its first turn,
// writes nothing; a journal that cannot be written is logged and never reaches the turn.
//
// All of these run on the thread that owns the session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/conversation/turn_journal.hpp"
#include "base/error.hpp"
#include "base/time.hpp"

namespace zelt::session {

struct Session;

// The largest `round` a journal line holds; larger round counters are written as this.
inline constexpr std::uint64_t kMaxJournalRound = 4294967295u;

// A new entry of `kind` for the session's conversation and turn: `ts` in Unix seconds of `now`,
// `turn_seq`, `round` from `tool_round` (capped), every optional field empty.
conversation::JournalEntry make_journal_entry(const Session& session, conversation::JournalKind kind,
                                             base::WallTime now = std::chrono::system_clock::now());

// Appends one entry to its conversation's journal. An entry without conversation or turn id is
// dropped unwritten; a failing append logs WARN "写入回合账本失败: {}" under "ai.journal".
void commit_journal_entry(const conversation::JournalEntry& entry);

// Opens a turn: `turn_seq` = `journal_seq`, a new `turn_id` "j-{journal_seq}-{turn count}-{ms}",
// `turn_active`, the resume record's first resumed turn (or its drop when it belongs to another
// conversation), then a "turn_start" entry with `source` "remote" or "local".
void journal_turn_start(Session& session, base::WallTime now = std::chrono::system_clock::now());

// Closes the turn with the reply or error it returned: when cancelled an "abort" entry and status
// "aborted", else "ok" or "error"; then "turn_end" with the reply's digest and summary or the
// error's text. Always clears `turn_active`, and drops the resume record whose resumed turn this
// was.
void journal_turn_end(Session& session, const Result<std::string>& result, bool cancelled,
                      base::WallTime now = std::chrono::system_clock::now());

// The records of one tool call. Each writes nothing when the session has no conversation or no
// turn id. The tool is journalled under its canonical name, with the argument digest and the
// idempotency key of the call.
//
// A call that starts: one "tool_requested" entry with the approval given (none: not asked).
void journal_call_started(Session& session, std::string_view call_id, std::string_view tool,
                          const nlohmann::json& arguments,
                          std::optional<conversation::JournalApproval> approval = std::nullopt);
// A call's outcome: status "error" gives "tool_error" with the masked, cut result as `error`;
// "ok" and "skipped" give "tool_result" with the result's digest and masked, cut summary.
void journal_tool_outcome(Session& session, std::string_view call_id, std::string_view tool,
                          const nlohmann::json& arguments, std::string_view result, std::string_view status);
// A decision on a call: "tool_approved" for 1 (approved), "tool_rejected" for 2 (rejected) and 3
// (policy denied), the decision word as approval and status, and a non-empty `text` (masked,
// cut to 500 characters) as the error.
void journal_tool_decision(Session& session, std::string_view call_id, std::string_view tool,
                           const nlohmann::json& arguments, std::uint8_t decision, std::string_view text);
// A call whose arguments did not parse: "tool_requested" then "tool_error", both with the digest
// of the raw argument text.
void journal_unparsable_call(Session& session, std::string_view call_id, std::string_view tool,
                             std::string_view raw_arguments, std::string_view error);

}  // namespace zelt::session
