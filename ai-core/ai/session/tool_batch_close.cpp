#include "ai/session/tool_batch_close.hpp"

#include <algorithm>
#include <set>
#include <string>

#include "ai/session/access_cooldown.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/tool_exec/post_batch.hpp"

namespace zelt::session {

namespace {

chat::ChatMessage tool_result(std::string call_id, std::string name, std::string_view text) {
  chat::ChatMessage message = chat::text_message("tool", std::string(text));
  message.tool_call_id = std::move(call_id);
  message.name = std::move(name);
  return message;
}

// Gives each call of the assistant message at `at` that has no result in the block after it the
// interrupted result, placed at the end of that block.
void answer_unanswered_calls(History& history, std::size_t at) {
  if (at >= history.size() || !history[at].has_tool_calls()) return;
  std::size_t end = at + 1;
  std::set<std::string> answered;
  while (end < history.size() && history[end].role == "tool") {
    if (history[end].tool_call_id) answered.insert(*history[end].tool_call_id);
    ++end;
  }
  std::vector<chat::ChatMessage> missing;
  for (const auto& call : *history[at].tool_calls)
    if (!answered.contains(call.id)) missing.push_back(tool_result(call.id, call.function.name, kInterruptedCallText));
  history.insert(history.begin() + static_cast<std::ptrdiff_t>(end), missing.begin(), missing.end());
}

}  // namespace

void commit_tool_batch_results(Session& session) {
  if (!session.pending_tool_calls.empty()) return;
  auto& batch = session.stashed_batch;
  if (auto assistant = std::exchange(batch.assistant, std::nullopt)) {
    auto& history = session.mutable_history();
    // The answers given without running a call join the batch's results, in call order.
    for (const auto& answer : session.access_declines.deferred) batch.result_call_ids.push_back(answer.call_id);
    if (assistant->tool_calls) deliver_deferred_answers(session.access_declines, *assistant->tool_calls, history);
    std::set<std::string> ids(batch.result_call_ids.begin(), batch.result_call_ids.end());
    // A decided or rejected call is answered by its own road: its result is one of the message's
    // calls whether or not that road collected its id.
    if (assistant->tool_calls)
      for (const auto& call : *assistant->tool_calls) ids.insert(call.id);
    // The batch's results follow the place the assistant message left: a provider that gives
    // every round's call the same id ("call_1") would otherwise have it matched with an earlier
    // round's result.
    const auto from = history.begin() + static_cast<std::ptrdiff_t>(std::min(batch.at, history.size()));
    auto at = std::find_if(from, history.end(), [&](const chat::ChatMessage& m) {
      return m.role == "tool" && m.tool_call_id && ids.contains(*m.tool_call_id);
    });
    history.insert(at, std::move(*assistant));
    batch.at = 0;
  }
  batch.text.clear();
  batch.pending.clear();
  batch.result_call_ids.clear();
  session.tool_grants.requests.clear();
  services_of(session).inject_delegation_results(session);
  // What waited for the batch's confirmations: queued notes, screenshots, deferred texts and the
  // resumption after a granted permission.
  run_post_batch_injections(session);
}

void finish_tool_batch(Session& session) {
  if (!session.stashed_batch.assistant) return;
  const auto restored = *session.stashed_batch.assistant;
  session.pending_tool_calls.clear();
  session.decided_call_ids.clear();
  commit_tool_batch_results(session);
  auto& history = session.mutable_history();
  for (std::size_t i = history.size(); i-- > 0;) {
    if (history[i] == restored) {
      answer_unanswered_calls(history, i);
      break;
    }
  }
  services_of(session).repair_tool_batch(session, "批次收尾（暂存 assistant 回插）");
  // Every call is answered now: the texts the unanswered calls held back may follow.
  run_post_batch_injections(session);
}

void interrupt_pending_batch(Session& session) {
  auto pending = std::exchange(session.pending_tool_calls, {});
  if (!pending.empty()) {
    auto& history = session.mutable_history();
    for (const auto& call : pending) {
      // A sub-agent's call is answered in its own conversation, not in the parent's.
      if (call.delegation_id) continue;
      history.push_back(tool_result(call.call_id, call.tool_name, kInterruptedCallText));
      session.stashed_batch.result_call_ids.push_back(call.call_id);
    }
  }
  finish_tool_batch(session);
  for (const auto& call : pending)
    if (call.delegation_id)
      services_of(session).handle_delegation_tool_result(session, *call.delegation_id, call.call_id, call.tool_name,
                                                         kInterruptedCallText);
  services_of(session).repair_tool_batch(session, "用户中断待确认批次");
}

}  // namespace zelt::session
