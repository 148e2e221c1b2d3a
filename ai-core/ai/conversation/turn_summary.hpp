// What each turn of a conversation did with its tool calls, condensed from its journal: results,
// errors, skipped calls and the calls that never got an outcome (with their interruption state),
// so resume and journal commands can list unfinished turns and brief the model. Nothing is
// re-run from here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/conversation/turn_journal.hpp"

namespace zelt::conversation {

struct JournalCallSummary {
  std::string call_id;
  std::string tool;
  // `status` of the entry, else its kind word; for an interrupted call its interruption state:
  // "approved_no_result", "pending_approval" or "requested_no_result".
  std::string status;
  std::optional<std::string> action;
  std::optional<std::string> args_digest;
  std::optional<std::string> summary;  // result summary, else the error
  std::optional<std::string> idempotency_key;
  bool operator==(const JournalCallSummary&) const = default;
};

struct TurnJournalSummary {
  std::string conversation_id;
  std::string turn_id;
  std::vector<JournalCallSummary> results;
  std::vector<JournalCallSummary> errors;
  std::vector<JournalCallSummary> skipped;
  std::vector<JournalCallSummary> interrupted;
  std::vector<std::string> checkpoints;
  std::uint64_t turn_seq = 0;
  std::int64_t started_at = 0;
  std::int64_t last_at = 0;
  std::uint64_t entry_count = 0;
  std::uint32_t max_round = 0;
  bool ended = false;
};

JournalCallSummary call_summary_from_entry(const JournalEntry& entry);

// Nothing for an empty list, a first entry without turn id, or a turn without turn_start.
std::optional<TurnJournalSummary> summarize_turn(std::string_view conversation_id,
                                                 const std::vector<JournalEntry>& entries);

// Every turn of the conversation's journal, newest first (start time, then turn id descending).
std::vector<TurnJournalSummary> list_turn_summaries(std::string_view conversation_id);
std::optional<TurnJournalSummary> latest_turn_summary(std::string_view conversation_id);
std::optional<TurnJournalSummary> turn_summary_by_id(std::string_view conversation_id,
                                                     std::string_view turn_id);

}  // namespace zelt::conversation
