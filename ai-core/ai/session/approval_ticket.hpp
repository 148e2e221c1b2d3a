// The approval ticket of a parked call: issued when a call is parked at summary level 2, kept in
// the session under the call's id, and every decision on the call written back into it (approved,
// executed, rejected) with the local time. The ticket files belong to the ticket store, which the
// session reaches through its services. Driver thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zelt::session {

struct ApprovalTicket {
  std::string id;
  std::string org_id;
  std::string session_id;
  std::string agent_id;
  std::string call_id;
  std::string action;
  std::string target;
  std::string args_hash;
  std::string exact_preview;
  std::string created_at;
  std::string status;
  std::optional<std::string> approved_at;
  std::optional<std::string> executed_at;
  std::optional<std::string> rejected_at;
  std::optional<std::string> note;
  bool operator==(const ApprovalTicket&) const = default;
};

// The transitions: the status word, its time stamp (local "%Y-%m-%d %H:%M:%S"), and the trimmed
// note when it is not blank (a blank note keeps the old one).
ApprovalTicket approve_ticket(ApprovalTicket ticket, std::string_view note);
ApprovalTicket mark_ticket_executed(ApprovalTicket ticket, std::string_view note);
ApprovalTicket reject_ticket(ApprovalTicket ticket, std::string_view note);

}  // namespace zelt::session
