// What happens to a parked call when the user says no, how a parked call leaves the session, the
// two ticket shortcuts by which a user approves or rejects a parked call by naming its approval
// ticket, and the write-back of every decision into the ticket. The "yes" road itself is the
// session services' run_decided_tool_call. Log targets "ai.tool", "ai.project_doc", "ai.ticket".
//
// Driver thread; owns the session for the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ai/tool_catalog/execute/tool_context.hpp"
#include "ai/tool_catalog/registry/turn_context.hpp"

namespace zelt::session {

struct Session;

// Rejects the parked call at `index`: journals and logs the decision, remembers a refused write
// of a project instruction file, marks its ticket rejected, notes the rejection for the turn
// (not for the two access-request tools, which get the declined-access answer instead), answers
// the model "用户拒绝", removes the call, pauses the turn when `pause_after_tool_reject` says so,
// commits the batch and tells an owning delegation. An index past the end only commits the
// batch and re-checks the delegation deadline.
void handle_tool_confirmation(Session& session, std::size_t index);

// Removes the first parked call with `call_id` (the order of the rest kept), and forgets the id
// among the running calls and the call records whether or not a call was found.
void remove_pending_tool_call(Session& session, std::string_view call_id);

// Rejects the parked call whose ticket has the (trimmed) id: true when one was rejected.
// Otherwise marks the stored ticket of the project's first organisation rejected (false).
bool reject_pending_by_ticket(Session& session, std::string_view ticket_id);

// Runs the parked call whose ticket has the (trimmed) id through run_decided_tool_call and gives
// its outcome; an `Other` error "未找到票据 `{}` 对应的待确认工具（可能已处理、已过期或不属于本会话）"
// (also shown to the user) when no parked call has that ticket.
std::optional<tools::ToolCallResult> approve_pending_by_ticket(Session& session, std::string_view ticket_id);

// The session's turn context for a decided call run outside the model step: the session's agent,
// no cancel flag of its own.
tools::TurnContextHandle session_turn_context(const Session& session);

// The decided-call road (duplicate check, grants, policy, execution), installed at start-up by the
// permission policy; the session services' built-in run_decided_tool_call runs it. While none is
// installed a decided call answers that it cannot be run in this build.
using DecidedToolCallRunner = std::function<std::optional<tools::ToolCallResult>(Session&, std::size_t index)>;
void install_decided_tool_call(DecidedToolCallRunner runner);

// What approving every parked call did: how many calls ran, or the first outcome after which
// nothing left the parked list.
struct ApproveAllOutcome {
  std::size_t count = 0;
  std::optional<tools::ToolCallResult> stalled;
};
ApproveAllOutcome approve_all_pending(Session& session);

// Issues the approval ticket of a call being parked at summary level 2 in a project: for the
// session's organisation when it exists, else the project's first. On success the ticket line
// "\n🎫 票据 {id} · args {hash, 12 characters} · 批准：`/ticket approve {id}`" is appended to
// `summary`, the ticket kept under the call id, and its id given; none otherwise (a failure is
// logged and never blocks the call).
std::optional<std::string> issue_tool_call_ticket(Session& session, std::string_view call_id, std::string_view tool,
                                                  const nlohmann::json& arguments, std::uint8_t summary_level,
                                                  std::string& summary);

// Writes a decision on the call into its ticket: "approved" keeps the ticket in the session,
// "executed" and "rejected" take it out; the ticket file is saved when the session has a project
// root (a failure is logged). Nothing for a call without a ticket.
void write_back_approval_ticket(Session& session, std::string_view call_id, std::string_view status,
                                std::string_view note);

}  // namespace zelt::session
