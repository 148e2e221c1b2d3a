#include "ai/session/approval_ticket.hpp"

#include "base/time.hpp"
#include "base/utf8.hpp"

namespace zelt::session {

namespace {

ApprovalTicket transition(ApprovalTicket ticket, std::string_view status, std::optional<std::string> ApprovalTicket::*stamp,
                          std::string_view note) {
  ticket.status = std::string(status);
  ticket.*stamp = base::now_local_timestamp();
  if (const auto trimmed = base::trim_unicode_space(note); !trimmed.empty()) ticket.note = std::string(trimmed);
  return ticket;
}

}  // namespace

ApprovalTicket approve_ticket(ApprovalTicket ticket, std::string_view note) {
  return transition(std::move(ticket), "approved", &ApprovalTicket::approved_at, note);
}

ApprovalTicket mark_ticket_executed(ApprovalTicket ticket, std::string_view note) {
  return transition(std::move(ticket), "executed", &ApprovalTicket::executed_at, note);
}

ApprovalTicket reject_ticket(ApprovalTicket ticket, std::string_view note) {
  return transition(std::move(ticket), "rejected", &ApprovalTicket::rejected_at, note);
}

}  // namespace zelt::session
