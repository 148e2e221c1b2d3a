#include "ai/session/confirm_resolution.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "ai/session/confirm_prompt.hpp"
#include "ai/session/confirm_reply.hpp"
#include "ai/session/session.hpp"

namespace zelt::session {

std::string resolve_confirm_reply_text(Session& session, std::string_view text) {
  const bool english = session.in_english();
  if (session.pending_tool_calls.empty()) return confirm_nothing_waiting_text(english);
  std::vector<std::pair<std::string, std::string>> noted;
  for (const auto& call : session.pending_tool_calls) noted.emplace_back(call.call_id, call.tool_name);
  auto& replies = confirm_reply_services();
  const auto choice = replies.parse_confirm_choice(text);
  const bool rejection = choice == "2" || choice == "4";
  if (!apply_confirm_reply_text(session, text, replies)) return confirm_unrecognized_text(text, english);

  std::vector<std::string> resolved;
  for (const auto& [id, tool] : noted) {
    const bool still_parked = std::ranges::any_of(session.pending_tool_calls,
                                                  [&](const PendingToolCall& call) { return call.call_id == id; });
    if (!still_parked) resolved.push_back(tool);
  }
  // A rejection that paused the turn, or declined an access request, says so even when calls
  // are still parked.
  if (rejection && (session.access_declines.declined || session.parked.paused_after_reject))
    return confirm_declined_text(session.access_declines.notice ? session.access_declines.notice
                                                                : session.parked.reject_pause_notice,
                                 english);
  const auto head = rejection ? declined_result_line(resolved, english) : approved_result_line(resolved, english);
  if (!session.pending_tool_calls.empty()) return confirm_partial_text(head, session.pending_tool_calls, english);
  return confirm_all_decided_text(head, english);
}

}  // namespace zelt::session
