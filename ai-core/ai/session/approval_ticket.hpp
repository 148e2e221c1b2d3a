// The approval ticket of a parked call: issued when a call is parked at summary level 2, kept in
// the session under the call's id, and every decision on the call written back into it (approved,
// executed, rejected) with the local time. The record and its files belong to the ticket store
// (permissions/approval_ticket.hpp); the session reaches the files through its services.
#pragma once

#include "ai/permissions/approval_ticket.hpp"

namespace zelt::session {

using permissions::ApprovalTicket;
using permissions::approve_ticket;
using permissions::mark_ticket_executed;
using permissions::reject_ticket;

}  // namespace zelt::session
