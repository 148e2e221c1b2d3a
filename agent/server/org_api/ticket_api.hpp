// The approval tickets of the served project over HTTP, under /api/org/tickets: an administrator
// lists them across the project's organisations, shows one, and approves or rejects a waiting
// call. A decision is not written into the ticket here: it goes as `ToolConfirm` to the live IDE
// session whose current conversation issued the ticket, and that session writes the outcome back;
// the route rereads the ticket for up to 1.5 s and journals the decision in the organisation.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "agent/server/org_api/server_api_state.hpp"
#include "agent/server/router.hpp"

namespace zelt::permissions {
struct ApprovalTicket;
}

namespace zelt::org_api {

// The errors of the ticket routes, each with its status, message id and English text.
enum class TicketError {
  NoProject,
  Invalid,
  NotFound,
  TooLarge,
  InFlight,
  NotPending,
  Old,
  NoSession,
  SessionIdle,
  ChannelClosed,
};

// {"detail"?, "error", "ok": false} with the error's status, its text in the request's locale.
server::Response ticket_error_reply(const server::HeaderList& headers, TicketError error,
                                    std::optional<std::string_view> detail = std::nullopt);

// The ticket's fifteen keys (absent values as null) and "can_approve": its trimmed session id is
// not blank and is the current conversation of one of `live_session_ids`' connections.
nlohmann::json ticket_row_json(const permissions::ApprovalTicket& ticket,
                               const std::vector<std::string>& live_session_ids);

// The current conversation ids of the open IDE connections (none for a connection without one).
std::vector<std::string> live_session_ids(server::IdeConnections& connections);

// Whether a Content-Length of visible ASCII reading as an unsigned decimal ("+" allowed, no
// overflow) is above 16384; a missing or unreadable header is not.
bool decision_body_too_large(const server::HeaderList& headers);

// GET /api/org/tickets, GET /api/org/tickets/:org/:id, POST …/approve and …/reject.
server::Router ticket_api_router(ServerApiState state);

}  // namespace zelt::org_api
