// The end of a delegation attempt, the one road every end takes (a final answer, a failure, the
// user's terminate, interrupt or pause, a budget or loop limit, a context checkpoint): the work
// item's attempt count, the completed-delegations list, the registry and the task board, the
// result body delivered into the parent's tool call, the conversation's delegation records, the
// workflow node, the UI and the plan step bound to the same work item. Also the two operations
// that keep a delegation's task-board entry current while it runs. Driver thread, with exclusive
// use of the session; the registry and the board take their own locks.
#pragma once

#include <optional>
#include <string_view>

#include "ai/session/delegation/records.hpp"
#include "base/time.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::delegation {

// Ends the attempt of `entry`, which the caller has taken out of the active-delegation table,
// as `end`, with `detail` (the sub-agent's final reply, or the reason) and `title`. A failure to
// record a work-item attempt is logged; anything the session lacks (project root, work item,
// team, plan, workflow run) skips the part that needs it.
void finish_delegation_attempt(session::Session& session, const ActiveDelegation& entry, DelegationEnd end,
                               std::string_view detail, std::string_view title,
                               const base::WallClock& clock = base::system_wall_clock());

// Puts the delegation's entry "deleg-{key}" on the task board, under the turn's root entry
// "chat_turn" (opened in the current conversation when the entry is new), titled
// "📤 委派: {task cut to 60 characters}" and assigned to the agent; `status`, when given, becomes
// the entry's detail (its status stays).
void add_delegation_board_task(session::Session& session, std::string_view key, std::string_view agent_name,
                               std::string_view task, std::optional<std::string_view> status = std::nullopt);

// Moves the delegation's board entry on: Thinking, Tool and AwaitingApproval start it with a
// detail ("🧠 思考中" or `text`, "🔧 {name}: {detail}", "⏳ 等待授权 ({n} 项)"); Done completes it and
// Failed fails it with their text. Nothing when the board has no entry for the key.
void update_delegation_board_task(session::Session& session, std::string_view key,
                                  const DelegationBoardUpdate& update, const std::optional<std::string>& text = {});

}  // namespace zelt::delegation
