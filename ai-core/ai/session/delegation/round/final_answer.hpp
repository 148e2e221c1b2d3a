// The handling of a sub-agent's final answer (a reply without tool calls): a guard message that
// keeps the delegation going, or the end of its attempt with the outcome the guards, the empty
// reply check and the settlement of its bound work item give. Also the seam through which the
// settlement reads a work item's status in its organisation's state. Session thread, with
// exclusive use of the session.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ai/session/delegation/records.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::delegation {

// The status of a work item in the organisation's state entries. Built in: the item's state file
// (agent_org::load_work_item); an item that does not load reads as absent (settled).
class WorkItemStates {
 public:
  virtual ~WorkItemStates() = default;
  virtual std::optional<std::string> work_item_status(std::string_view project_root, std::string_view org_id,
                                                      std::string_view work_item_id);
};

// The installed reader, else the built-in one; `install_work_item_states` with null puts the
// built-in back. Any thread.
std::shared_ptr<WorkItemStates> work_item_states();
void install_work_item_states(std::shared_ptr<WorkItemStates> states);

// Whether the delegation's bound work item is still open ("dispatched", "planned", "running" or
// "blocked"); any missing piece (work item, organisation, project root, the organisation itself,
// the entry) counts as settled.
bool delegation_unsettled(const session::Session& session, const ActiveDelegation& delegation);

// Applies the final-answer decision to the delegation under `key`: a guard appends its text as a
// user message and adds 1 to `tool_rounds`; an end takes the record out of the table, sets the
// registry text to an answer, and finishes the attempt. Nothing when the key is not active.
void handle_subagent_final_answer(session::Session& session, std::string_view key, const RoundModelReply& reply);

}  // namespace zelt::delegation
