// The tools that stand open at the start of a turn: the long-term grants in force and what the
// session opened for the turn and for the session, installed as the thread's turn grant list
// (tools/registry/turn_grants.hpp) that every check of the turn then reads.
//
// The model step of a turn, on the turn's thread:
//
//   auto previous = begin_turn_tool_state(session);
//   for (const auto& call : reply.tool_calls)
//     if (call_needs_confirmation(session, call.name, call.arguments, {.bare = !sandboxed}))
//       park the call for the user;  // otherwise it runs at once
//   tools::restore_turn_tool_grants(std::move(previous));  // when the turn ends
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ai/tasks/task_run_policy.hpp"
#include "ai/tool_catalog/registry/turn_grants.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::permission_policy {

// The tools a session holds as opened by the user for the turn and for the session, and whether
// the session-scope tools were opened under the session's current project root.
struct SessionOpenedTools {
  std::vector<std::string> turn;
  std::vector<std::string> session;
  bool session_root_current = false;
};

// What the session holds as opened (session/session_grants.hpp).
SessionOpenedTools session_opened_tools(const session::Session& session);

// The task run policy the session runs under: the one a scheduled run set, else none.
std::optional<tasks::TaskRunPolicy> session_task_run_policy(const session::Session& session);

// Run on the turn's thread at the start of each turn of the tool loop: empties the notice set and
// installs, in this order, every stored grant whose status is Active (scope Always, skipping
// confirmation exactly when its skip is allowed), the tools opened for the turn, when they
// were opened under the current project root, the tools opened for the session (neither skips
// confirmation), and the tools of the session's active skills (skipping confirmation; an older
// name of one action of a merged tool is left out, as its grant would open the whole tool). A remote session and a session under a task run policy get an empty list.
// Gives the previous list, which the caller restores with tools::restore_turn_tool_grants() when
// the turn ends.
tools::TurnToolGrants begin_turn_tool_state(const session::Session& session);

}  // namespace zelt::permission_policy
