#include "agent/server/org_api/ticket_api.hpp"

#include <array>
#include <chrono>
#include <limits>
#include <shared_mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "agent/server/access.hpp"
#include "agent/server/org_api/org_reply.hpp"
#include "agent/server/query_reader.hpp"
#include "agent/server/web_api/route_queries.hpp"
#include "agent/server/web_api/web_reply.hpp"
#include "agent/server/ws/ide_route.hpp"
#include "ai/agent_org/org_folder.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/config/folder_authorisation.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/permissions/approval_ticket.hpp"
#include "ai/session/session_command.hpp"
#include "ai/session/session_handle.hpp"
#include "base/utf8.hpp"

namespace zelt::org_api {

namespace {

namespace fs = std::filesystem;
using permissions::ApprovalTicket;
using server::Method;
using server::Request;
using server::Response;

constexpr std::uint64_t kMaxDecisionBody = 16'384;
constexpr int kDecisionRereads = 15;

// In the order of TicketError.
constexpr std::array<OrgErrorText, 10> kTicketErrors{{
    {400, "server-ticket-no-project", "No project root configured"},
    {400, "server-ticket-invalid", "Invalid ticket query"},
    {404, "server-ticket-not-found", "Ticket not found"},
    {413, "server-ticket-too-large", "Decision request body is too large"},
    {409, "server-ticket-in-flight", "This ticket is already being processed"},
    {409, "server-ticket-not-pending", "Ticket is no longer waiting for approval"},
    {409, "server-ticket-old", "This ticket has no call_id and can only be handled in the desktop session"},
    {409, "server-ticket-no-session", "Ticket belongs to a desktop or expired session; handle it in the desktop app"},
    {409, "server-ticket-session-idle", "This session has no pending confirmation (ticket may be stale)"},
    {503, "server-ticket-channel-closed", "Session command channel is closed"},
}};

// The project the tickets belong to: the override, else the configuration's project root (not
// tested), else its workspace root.
std::optional<fs::path> ticket_project_root(const ServerApiState& state) {
  if (state.project_root) return state.project_root;
  config::AiConfig loaded;
  if (!state.config) loaded = config_store::current_ai_config();
  const config::AiConfig& config = state.config ? *state.config : loaded;
  if (auto root = config::configured_project_root(config)) return root;
  return config::resolve_workspace_root(config);
}

// The hold of one ticket's decision; released when it goes.
class TicketClaim {
 public:
  TicketClaim(std::shared_ptr<TicketsInFlight> set, std::pair<std::string, std::string> pair)
      : set_(std::move(set)), pair_(std::move(pair)) {}
  TicketClaim(const TicketClaim&) = delete;
  TicketClaim& operator=(const TicketClaim&) = delete;
  ~TicketClaim() {
    std::lock_guard lock(set_->mu);
    set_->pairs.erase(pair_);
  }

 private:
  std::shared_ptr<TicketsInFlight> set_;
  std::pair<std::string, std::string> pair_;
};

std::optional<TicketClaim> claim_ticket(const ServerApiState& state, const std::string& org, const std::string& id) {
  std::lock_guard lock(state.tickets_in_flight->mu);
  if (!state.tickets_in_flight->pairs.emplace(org, id).second) return std::nullopt;
  return std::optional<TicketClaim>(std::in_place, state.tickets_in_flight, std::pair{org, id});
}

std::string connection_session_id(const server::WsSession& connection) {
  std::shared_lock lock(connection.state_mu);
  return connection.conversation_id;
}

// The first open connection whose current conversation is `session_id`.
std::shared_ptr<server::WsSession> find_ticket_connection(server::IdeConnections& connections,
                                                          std::string_view session_id) {
  std::lock_guard lock(connections.mu);
  for (const auto& [id, connection] : connections.sessions)
    if (connection && connection_session_id(*connection) == session_id) return connection;
  return nullptr;
}

std::vector<std::string> live_ids(const ServerApiState& state) {
  return state.ide_connections ? live_session_ids(*state.ide_connections) : std::vector<std::string>{};
}

std::optional<Response> ticket_access(const ServerApiState& state, const Request& request) {
  if (server::check_admin_auth(request, state.admin_token)) return std::nullopt;
  return org_unauthorized_reply();
}

Response list_tickets_route(const ServerApiState& state, const Request& request) {
  auto query = server::read_query<web_api::TicketListQuery>(request);
  if (!query) return std::move(query.error());
  if (auto refused = ticket_access(state, request)) return std::move(*refused);
  const auto root = ticket_project_root(state);
  if (!root) return ticket_error_reply(request.headers, TicketError::NoProject);
  permissions::TicketQuery wanted;
  wanted.org_id = query->org;
  wanted.status = query->status;
  wanted.offset = static_cast<std::size_t>(query->offset.value_or(0));
  wanted.limit = static_cast<std::size_t>(std::min<std::uint64_t>(query->limit.value_or(0), 1'000'000));
  auto page = permissions::query_approval_tickets(*root, wanted);
  if (!page) return ticket_error_reply(request.headers, TicketError::Invalid, page.error());
  const auto live = live_ids(state);
  nlohmann::json rows = nlohmann::json::array();
  for (const auto& ticket : page->tickets) rows.push_back(ticket_row_json(ticket, live));
  return web_api::json_reply(200, nlohmann::json{{"ok", true},
                                                 {"rows", std::move(rows)},
                                                 {"total_matched", page->matched},
                                                 {"total_scanned", page->collected}});
}

Response show_ticket_route(const ServerApiState& state, const Request& request, const std::string& org,
                           const std::string& id) {
  if (auto refused = ticket_access(state, request)) return std::move(*refused);
  const auto root = ticket_project_root(state);
  if (!root) return ticket_error_reply(request.headers, TicketError::NoProject);
  auto ticket = permissions::read_org_approval_ticket(*root, org, id);
  if (!ticket) return ticket_error_reply(request.headers, TicketError::NotFound, ticket.error());
  return web_api::json_reply(200, nlohmann::json{{"ok", true}, {"ticket", ticket_row_json(*ticket, live_ids(state))}});
}

Response decide_ticket(const ServerApiState& state, const Request& request, const std::string& org,
                       const std::string& id, bool approve) {
  if (auto refused = ticket_access(state, request)) return std::move(*refused);
  if (decision_body_too_large(request.headers)) return ticket_error_reply(request.headers, TicketError::TooLarge);
  const auto root = ticket_project_root(state);
  if (!root) return ticket_error_reply(request.headers, TicketError::NoProject);
  const auto claim = claim_ticket(state, org, id);
  if (!claim) return ticket_error_reply(request.headers, TicketError::InFlight);
  const auto ticket = permissions::read_org_approval_ticket(*root, org, id);
  if (!ticket) return ticket_error_reply(request.headers, TicketError::NotFound, ticket.error());
  if (ticket->status != "pending")
    return ticket_error_reply(request.headers, TicketError::NotPending, "status=" + ticket->status);
  const std::string call_id(base::trim_unicode_space(ticket->call_id.value_or("")));
  if (call_id.empty()) return ticket_error_reply(request.headers, TicketError::Old);
  const std::string session_id(base::trim_unicode_space(ticket->session_id.value_or("")));
  const auto connection = session_id.empty() || !state.ide_connections
                              ? nullptr
                              : find_ticket_connection(*state.ide_connections, session_id);
  if (!connection) return ticket_error_reply(request.headers, TicketError::NoSession);
  if (!connection->running.load()) return ticket_error_reply(request.headers, TicketError::SessionIdle);
  if (!connection->handle ||
      !session::send_session_command(*connection->handle, session::ToolConfirm{call_id, 0, approve}))
    return ticket_error_reply(request.headers, TicketError::ChannelClosed);

  // The session writes the outcome back on its own thread; this handler's worker thread waits.
  std::string status = "submitted";
  for (int i = 0; i < kDecisionRereads; ++i) {
    if (state.decision_pause) state.decision_pause();
    else std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto reread = permissions::read_org_approval_ticket(*root, org, id);
    if (reread && reread->status != "pending") {
      status = reread->status;
      break;
    }
  }
  agent_org::record_ticket_decision(*root, org, ticket->id, status, "web");
  return web_api::json_reply(202, nlohmann::json{{"decision", approve ? "approve" : "reject"},
                                                 {"ok", true},
                                                 {"status", status},
                                                 {"ticket_id", ticket->id}});
}

}  // namespace

server::Response ticket_error_reply(const server::HeaderList& headers, TicketError error,
                                    std::optional<std::string_view> detail) {
  const OrgErrorText& text = kTicketErrors.at(static_cast<std::size_t>(error));
  return org_error_reply(headers, text.status, text.id, text.english, detail);
}

nlohmann::json ticket_row_json(const ApprovalTicket& ticket, const std::vector<std::string>& live_session_ids) {
  nlohmann::json row = record::to_json(ticket);
  const std::string_view session = base::trim_unicode_space(ticket.session_id.value_or(""));
  row["can_approve"] = !session.empty() && std::ranges::find(live_session_ids, session) != live_session_ids.end();
  return row;
}

std::vector<std::string> live_session_ids(server::IdeConnections& connections) {
  std::vector<std::string> ids;
  std::lock_guard lock(connections.mu);
  for (const auto& [key, connection] : connections.sessions) {
    if (!connection) continue;
    std::string id = connection_session_id(*connection);
    if (!id.empty()) ids.push_back(std::move(id));
  }
  return ids;
}

bool decision_body_too_large(const server::HeaderList& headers) {
  const auto value = server::visible_header_value(headers, "content-length");
  if (!value) return false;
  std::string_view digits = *value;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return false;
  std::uint64_t length = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (length > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
    length = length * 10 + digit;
  }
  return length > kMaxDecisionBody;
}

server::Router ticket_api_router(ServerApiState state) {
  server::Router router;
  router.add(Method::Get, "/api/org/tickets", [state](const Request& request) { return list_tickets_route(state, request); });
  router.add_with_parameters(Method::Get, "/api/org/tickets/:org/:id",
                             [state](const Request& request, const std::vector<std::string>& p) {
                               return show_ticket_route(state, request, p.at(0), p.at(1));
                             });
  router.add_with_parameters(Method::Post, "/api/org/tickets/:org/:id/approve",
                             [state](const Request& request, const std::vector<std::string>& p) {
                               return decide_ticket(state, request, p.at(0), p.at(1), true);
                             });
  router.add_with_parameters(Method::Post, "/api/org/tickets/:org/:id/reject",
                             [state](const Request& request, const std::vector<std::string>& p) {
                               return decide_ticket(state, request, p.at(0), p.at(1), false);
                             });
  return router;
}

}  // namespace zelt::org_api
