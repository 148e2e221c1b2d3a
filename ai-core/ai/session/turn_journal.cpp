#include "ai/session/turn_journal.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "ai/session/session.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "base/hash.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::session {

namespace {

using conversation::JournalKind;
using conversation::JournalEntry;

constexpr std::string_view kTurnJournalLog = "ai.journal";

bool journaled(const Session& session) { return !session.turn_id.empty() && !session.conversation_id.empty(); }

// The call fields every tool record carries.
JournalEntry call_entry(const Session& session, JournalKind kind, std::string_view call_id, std::string_view tool,
                       const std::optional<std::string>& action, std::string digest) {
  JournalEntry entry = make_journal_entry(session, kind);
  const std::string canonical(tools::canonical_tool_name(tool));
  entry.call_id = std::string(call_id);
  entry.idempotency_key =
      conversation::journal_idempotency_key(session.conversation_id, session.turn_id, call_id, canonical, digest);
  entry.tool = canonical;
  entry.action = action;
  entry.args_digest = std::move(digest);
  return entry;
}

std::optional<std::string> action_of(const nlohmann::json& arguments) {
  if (!arguments.is_object()) return std::nullopt;
  const auto it = arguments.find("action");
  if (it == arguments.end() || !it->is_string()) return std::nullopt;
  const auto& text = it->get_ref<const std::string&>();
  if (base::trim_unicode_space(text).empty()) return std::nullopt;
  return text;
}

}  // namespace

JournalEntry make_journal_entry(const Session& session, JournalKind kind, base::WallTime now) {
  JournalEntry entry;
  entry.ts = static_cast<std::int64_t>(base::unix_secs_at(now));
  entry.conversation_id = session.conversation_id;
  entry.turn_id = session.turn_id;
  entry.turn_seq = session.turn_seq;
  entry.round = static_cast<std::uint32_t>(std::min(session.tool_round, kMaxJournalRound));
  entry.kind = kind;
  return entry;
}

void commit_journal_entry(const JournalEntry& entry) {
  if (entry.conversation_id.empty() || entry.turn_id.empty()) return;
  if (auto ok = conversation::append_turn_journal(entry); !ok)
    log::warn(kTurnJournalLog, fmt::format("写入回合账本失败: {}", ok.error().message));
}

namespace {

// The journal end of a turn with what it returned: when cancelled an "abort" entry and status
// "aborted", else "ok" or "error"; then "turn_end" with the reply's digest and summary or the
// error's text.
void commit_turn_end(JournalEntry entry, const Result<std::string>& result, bool cancelled) {
  std::string status = result ? "ok" : "error";
  if (cancelled) {
    JournalEntry abort = entry;
    abort.kind = JournalKind::Abort;
    commit_journal_entry(abort);
    status = "aborted";
  }
  entry.kind = JournalKind::TurnEnd;
  if (result) {
    entry.result_digest = base::sha256_hex_full(*result);
    entry.result_summary = conversation::redact_and_truncate_500(*result);
  } else {
    entry.error = conversation::redact_and_truncate_500(result.error().message);
  }
  entry.status = std::move(status);
  commit_journal_entry(entry);
}

// The end the parked turn waited with, written now.
void commit_parked_turn_end(const ParkedTurn& parked, base::WallTime now) {
  JournalEntry entry;
  entry.ts = static_cast<std::int64_t>(base::unix_secs_at(now));
  entry.conversation_id = parked.conversation_id;
  entry.turn_id = parked.turn_id;
  entry.turn_seq = parked.turn_seq;
  entry.round = static_cast<std::uint32_t>(std::min(parked.round, kMaxJournalRound));
  const Result<std::string> result =
      parked.reply ? Result<std::string>(*parked.reply) : Result<std::string>(std::unexpected(Error(parked.error)));
  commit_turn_end(std::move(entry), result, false);
}

}  // namespace

void journal_turn_start(Session& session, base::WallTime now) {
  if (auto parked = std::exchange(session.parked_turn, std::nullopt)) {
    // The calls the turn waited for were answered and the model goes on with their results: the
    // same turn, so that a kill meanwhile leaves it unfinished with every call it made.
    if (parked->conversation_id == session.conversation_id && parked->turn_id == session.turn_id &&
        parked->turn_count == session.conversation.turn_count) {
      session.turn_active = true;
      return;
    }
    commit_parked_turn_end(*parked, now);
  }
  session.turn_seq = session.journal_seq;
  session.turn_id = fmt::format("j-{}-{}-{}", session.journal_seq, session.conversation.turn_count,
                                base::unix_time_millis_at(now));
  session.turn_active = true;
  if (session.resume_record) {
    if (session.resume_record->conversation_id != session.conversation_id) {
      session.resume_record.reset();
    } else if (!session.resume_record->first_resumed_turn_id) {
      session.resume_record->first_resumed_turn_id = session.turn_id;
    }
  }
  JournalEntry entry = make_journal_entry(session, JournalKind::TurnStart, now);
  entry.source = session.remote_session ? "remote" : "local";
  commit_journal_entry(entry);
}

void journal_turn_end(Session& session, const Result<std::string>& result, bool cancelled, base::WallTime now) {
  session.turn_active = false;
  if (journaled(session) && !cancelled && !session.pending_tool_calls.empty()) {
    // Calls wait for the user's answer: the turn ends after them (journal_turn_start).
    session.parked_turn = ParkedTurn{session.conversation_id, session.turn_id, session.turn_seq, session.tool_round,
                                     session.conversation.turn_count,
                                     result ? std::optional<std::string>(*result) : std::nullopt,
                                     result ? std::string() : result.error().message};
    return;
  }
  if (journaled(session)) commit_turn_end(make_journal_entry(session, JournalKind::TurnEnd, now), result, cancelled);
  if (session.resume_record && session.resume_record->first_resumed_turn_id == session.turn_id)
    session.resume_record.reset();
}

void journal_call_started(Session& session, std::string_view call_id, std::string_view tool,
                          const nlohmann::json& arguments, std::optional<conversation::JournalApproval> approval) {
  if (!journaled(session)) return;
  JournalEntry entry = call_entry(session, JournalKind::ToolRequested, call_id, tool, action_of(arguments),
                                 conversation::args_digest(arguments));
  entry.approval = approval;
  commit_journal_entry(entry);
}

void journal_tool_outcome(Session& session, std::string_view call_id, std::string_view tool,
                          const nlohmann::json& arguments, std::string_view result, std::string_view status) {
  if (!journaled(session)) return;
  const bool error = status == "error";
  JournalEntry entry = call_entry(session, error ? JournalKind::ToolError : JournalKind::ToolResult, call_id, tool,
                                 action_of(arguments), conversation::args_digest(arguments));
  if (error) {
    entry.error = conversation::redact_and_truncate_500(result);
  } else {
    entry.result_digest = base::sha256_hex_full(result);
    entry.result_summary = conversation::redact_and_truncate_500(result);
  }
  entry.status = std::string(status);
  commit_journal_entry(entry);
}

void journal_tool_decision(Session& session, std::string_view call_id, std::string_view tool,
                           const nlohmann::json& arguments, std::uint8_t decision, std::string_view text) {
  using conversation::JournalApproval;
  if (!journaled(session)) return;
  const JournalApproval approval = decision == 1   ? JournalApproval::Approved
                                   : decision == 3 ? JournalApproval::PolicyDenied
                                                   : JournalApproval::Rejected;
  JournalEntry entry = call_entry(session, approval == JournalApproval::Approved ? JournalKind::ToolApproved
                                                                                : JournalKind::ToolRejected,
                                 call_id, tool, action_of(arguments), conversation::args_digest(arguments));
  entry.approval = approval;
  entry.status = std::string(record::word(approval));
  if (!text.empty()) entry.error = conversation::redact_and_truncate_500(text);
  commit_journal_entry(entry);
}

void journal_unparsable_call(Session& session, std::string_view call_id, std::string_view tool,
                             std::string_view raw_arguments, std::string_view error) {
  if (!journaled(session)) return;
  const std::string digest = base::sha256_hex_full(raw_arguments);
  commit_journal_entry(call_entry(session, JournalKind::ToolRequested, call_id, tool, std::nullopt, digest));
  JournalEntry failed = call_entry(session, JournalKind::ToolError, call_id, tool, std::nullopt, digest);
  failed.error = conversation::redact_and_truncate_500(error);
  failed.status = "error";
  commit_journal_entry(failed);
}

}  // namespace zelt::session
