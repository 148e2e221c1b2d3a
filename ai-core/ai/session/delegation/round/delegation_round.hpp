// One delegation round: every active delegation of the parent session advances by one model
// reply. The round applies the user's queued controls, keeps each sub-agent's conversation
// within its context share (compacting it, or pausing it at a checkpoint when the next request
// would not fit), runs the sub-agents' requests side by side, and handles the replies one by one
// in their order of arrival: an error or the user's stop ends the delegation, a final answer
// goes through the final-answer guards, tool calls are checked, run or queued for the user.
// Each reply's usage is counted for the parent session (priced with the session's own model)
// and, in a project, for an organisation.
//
// Session thread, with exclusive use of the session; only the model requests run elsewhere.
#pragma once

#include "ai/session/delegation/round/round_requests.hpp"
#include "ai/tool_catalog/execute/tool_context.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::delegation {

// Whether tool names on the calling thread are taken as given, without folding them to their
// consolidated names; set while a delegation round runs its sub-agents' calls.
bool tool_names_taken_as_given();

// Sets the calling thread's flag for its lifetime and puts the previous value back on every way
// out.
class ToolNamesAsGiven {
 public:
  ToolNamesAsGiven();
  ~ToolNamesAsGiven();
  ToolNamesAsGiven(const ToolNamesAsGiven&) = delete;
  ToolNamesAsGiven& operator=(const ToolNamesAsGiven&) = delete;

 private:
  bool previous_;
};

// Runs one round over the session's active delegations; `turn_context` is the parent's tool
// context the sub-agents' automatic calls run under, `host` what the session's thread does while
// the requests are out. Every outcome leaves through the delegation's end, its board entry, the
// registry, the sub-agents' messages and the log.
void run_delegation_round(session::Session& session, const tools::ToolContext& turn_context,
                          const RoundWaitHost& host, const RoundRequestOptions& options = {});

}  // namespace zelt::delegation
