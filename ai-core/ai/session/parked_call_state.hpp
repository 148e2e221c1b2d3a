// What the session keeps around the calls parked for the user's decision: the calls being run
// now, their records, their approval tickets, the notes of rejections for the turn, and the marks
// a rejection leaves (a declined project-instruction write, the pause after a rejection, the
// resumption of delegations). Held by the Session; driver thread.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/session/approval_ticket.hpp"

namespace zelt::session {

struct ParkedCallState {
  // Parked calls that are being run now (approve_all_pending skips them).
  std::set<std::string> executing_call_ids;
  // The response loop's record of each parked call, by call id.
  std::map<std::string, nlohmann::json> pending_call_records;
  // The approval ticket of each parked call that has one, by call id.
  std::map<std::string, ApprovalTicket> call_tickets;
  // Notes of the turn ("用户拒绝了工具 …"), without duplicates.
  std::vector<std::string> turn_notes;
  // The user refused a write of a project instruction file; lasts until the conversation reset.
  bool project_doc_declined = false;
  // A rejection paused the turn, and what the user is told about it.
  bool paused_after_reject = false;
  std::optional<std::string> reject_pause_notice;
  // The route note of the last decided call, for the batch's route line.
  std::optional<std::string> route_note;
  // Delegations wait to go on once nothing is parked.
  bool delegation_resume_pending = false;
  // When a delegated agent's parked call is given up; none while no parked call is delegated.
  std::optional<std::chrono::steady_clock::time_point> delegation_confirm_deadline;
};

}  // namespace zelt::session
