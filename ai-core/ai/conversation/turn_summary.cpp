#include "ai/conversation/turn_summary.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace zelt::conversation {
namespace {

bool has_kind_for_call(const std::vector<JournalEntry>& entries, const std::string& call_id,
                       JournalKind kind) {
  return std::any_of(entries.begin(), entries.end(), [&](const JournalEntry& e) {
    return e.kind == kind && e.call_id && *e.call_id == call_id;
  });
}

}  // namespace

JournalCallSummary call_summary_from_entry(const JournalEntry& entry) {
  JournalCallSummary s;
  s.call_id = entry.call_id.value_or("");
  s.tool = entry.tool.value_or("");
  s.status = entry.status ? *entry.status : std::string(record::word(entry.kind));
  s.action = entry.action;
  s.args_digest = entry.args_digest;
  s.summary = entry.result_summary ? entry.result_summary : entry.error;
  s.idempotency_key = entry.idempotency_key;
  return s;
}

std::optional<TurnJournalSummary> summarize_turn(std::string_view conversation_id,
                                                 const std::vector<JournalEntry>& entries) {
  if (entries.empty() || entries.front().turn_id.empty()) return std::nullopt;
  const auto first_start = std::find_if(entries.begin(), entries.end(), [](const JournalEntry& e) {
    return e.kind == JournalKind::TurnStart;
  });
  if (first_start == entries.end()) return std::nullopt;

  TurnJournalSummary out;
  out.conversation_id = std::string(conversation_id);
  out.turn_id = entries.front().turn_id;
  out.ended = std::any_of(entries.begin(), entries.end(),
                          [](const JournalEntry& e) { return e.kind == JournalKind::TurnEnd; });

  std::set<std::string> with_outcome;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->kind != JournalKind::ToolResult && it->kind != JournalKind::ToolError) continue;
    if (!it->call_id || !with_outcome.insert(*it->call_id).second) continue;
    JournalCallSummary s = call_summary_from_entry(*it);
    if (it->kind == JournalKind::ToolError) out.errors.push_back(std::move(s));
    else if (s.status == "skipped") out.skipped.push_back(std::move(s));
    else out.results.push_back(std::move(s));
  }
  std::reverse(out.errors.begin(), out.errors.end());
  std::reverse(out.skipped.begin(), out.skipped.end());
  std::reverse(out.results.begin(), out.results.end());

  std::map<std::string, const JournalEntry*> requests;  // first request per call id, by call id
  for (const auto& e : entries) {
    if (e.kind == JournalKind::ToolRequested && e.call_id) requests.try_emplace(*e.call_id, &e);
  }
  for (const auto& [call_id, request] : requests) {
    if (with_outcome.contains(call_id) || has_kind_for_call(entries, call_id, JournalKind::ToolRejected))
      continue;
    JournalCallSummary s = call_summary_from_entry(*request);
    if (has_kind_for_call(entries, call_id, JournalKind::ToolApproved)) s.status = "approved_no_result";
    else if (request->approval == JournalApproval::Pending) s.status = "pending_approval";
    else s.status = "requested_no_result";
    out.interrupted.push_back(std::move(s));
  }

  for (const auto& e : entries) {
    if (e.kind != JournalKind::Checkpoint || !e.checkpoint_id) continue;
    if (std::find(out.checkpoints.begin(), out.checkpoints.end(), *e.checkpoint_id) == out.checkpoints.end())
      out.checkpoints.push_back(*e.checkpoint_id);
  }

  out.turn_seq = first_start->turn_seq;
  bool have_start = false;
  bool have_last = false;
  for (const auto& e : entries) {
    if (e.kind == JournalKind::TurnStart && (!have_start || e.ts < out.started_at)) {
      out.started_at = e.ts;
      have_start = true;
    }
    if (!have_last || e.ts > out.last_at) {
      out.last_at = e.ts;
      have_last = true;
    }
    out.max_round = std::max(out.max_round, e.round);
  }
  out.entry_count = entries.size();
  return out;
}

std::vector<TurnJournalSummary> list_turn_summaries(std::string_view conversation_id) {
  const std::vector<JournalEntry> entries = read_conversation_journal(conversation_id);
  std::vector<std::string> order;
  std::map<std::string, std::vector<JournalEntry>> groups;
  for (const auto& e : entries) {
    if (e.turn_id.empty()) continue;
    auto [it, inserted] = groups.try_emplace(e.turn_id);
    if (inserted) order.push_back(e.turn_id);
    it->second.push_back(e);
  }
  std::vector<TurnJournalSummary> out;
  for (const auto& turn : order) {
    if (auto s = summarize_turn(conversation_id, groups[turn])) out.push_back(std::move(*s));
  }
  std::sort(out.begin(), out.end(), [](const TurnJournalSummary& a, const TurnJournalSummary& b) {
    if (a.started_at != b.started_at) return a.started_at > b.started_at;
    return a.turn_id > b.turn_id;
  });
  return out;
}

std::optional<TurnJournalSummary> latest_turn_summary(std::string_view conversation_id) {
  auto all = list_turn_summaries(conversation_id);
  if (all.empty()) return std::nullopt;
  return std::move(all.front());
}

std::optional<TurnJournalSummary> turn_summary_by_id(std::string_view conversation_id,
                                                     std::string_view turn_id) {
  std::vector<JournalEntry> mine;
  for (auto& e : read_conversation_journal(conversation_id)) {
    if (e.turn_id == turn_id) mine.push_back(std::move(e));
  }
  return summarize_turn(conversation_id, mine);
}

}  // namespace zelt::conversation
