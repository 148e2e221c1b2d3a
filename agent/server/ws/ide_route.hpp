// The IDE channel's door, `GET /v1/ide/connect`: the origin and token tests, the query of the
// upgrade, the route's state with the registry of open connections, and the record `WsSession`
// that one connection shares with the chat side. The WebSocket traffic itself runs in
// ws_connection.cpp.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "agent/core/ide_channel.hpp"
#include "agent/server/router.hpp"
#include "ai/chat/app_state_snapshot.hpp"
#include "ai/session/session_handle.hpp"
#include "base/error.hpp"

namespace zelt::server {

// One chat of an IDE connection, waiting or running: its job id (the frame's `id`, or a fresh
// UUID) and the message as read.
struct ChatJob {
  std::string job_id;
  core::ChatUser chat;
};

struct WsSession;
// Starts a runner for `job` without waiting for it.
using ChatRunnerStart = std::function<void(ChatJob job, std::shared_ptr<WsSession> connection)>;
// The built-in start: the runner on a thread of its own (ide_chat.cpp).
void start_chat_runner_thread(ChatJob job, std::shared_ptr<WsSession> connection);

// One open IDE connection as the server and the chat side share it.
struct WsSession {
  std::string session_id;
  std::string client;
  std::vector<std::string> capabilities;  // the IDE's optional protocol features
  std::shared_ptr<session::SessionHandle> handle;
  // True while a chat runner of this connection is active.
  std::atomic<bool> running{false};
  std::mutex queue_mu;
  std::deque<ChatJob> queue;  // guarded by queue_mu: the chats waiting behind the running one
  ChatRunnerStart start_runner = start_chat_runner_thread;
  mutable std::shared_mutex state_mu;
  std::string conversation_id;                      // guarded by state_mu: the current conversation
  std::optional<chat::AppStateSnapshot> ide_state;  // guarded by state_mu, replaced whole
  std::optional<core::ContextDoc> context_doc;      // guarded by state_mu, replaced whole
  std::shared_ptr<core::IdeOutboundQueue> outbound;
  std::shared_ptr<core::IdePendingCalls> pending;

  bool announces(std::string_view capability) const;
};

// The registry of open connections: session id → record.
struct IdeConnections {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<WsSession>> sessions;  // guarded by mu
  std::size_t size();
  std::shared_ptr<WsSession> find(const std::string& session_id);
};

// Where a "chat.user" frame goes: the connection, the frame's id and its message. Runs on the
// network thread: must not block.
using ChatUserHandler =
    std::function<void(const std::shared_ptr<WsSession>& connection, std::optional<std::string> id, core::ChatUser chat)>;

// The chat queue's entry (ide_chat.cpp).
void handle_chat_user(const std::shared_ptr<WsSession>& connection, std::optional<std::string> id, core::ChatUser chat);

struct IdeRouteState {
  std::string api_token;  // empty: the server runs without one
  std::shared_ptr<IdeConnections> connections = std::make_shared<IdeConnections>();
  // The longest wait for the next frame of any kind, and the keep-alive ping interval.
  std::chrono::milliseconds idle_limit{std::chrono::seconds(120)};
  std::chrono::milliseconds ping_interval{std::chrono::seconds(30)};
  ChatUserHandler handle_chat_user = server::handle_chat_user;
};

// The origin test: no (readable, non-blank) `Origin` admits; otherwise the host of its authority
// must be "localhost" (any case), a 127.0.0.0/8 address or ::1.
bool origin_is_loopback(const HeaderList& headers);

// The token test: with an API token, the bearer token or else the query token must equal it;
// without one, exactly loopback peers pass (`loopback`, or the request's mark when not given).
bool check_ws_token(std::string_view api_token, const HeaderList& headers, const std::optional<std::string>& query_token,
                    bool loopback);

// The query parameters of the upgrade, read as every query of the server is (query_reader.hpp):
// names matched whole and case-sensitively, others dropped, values form-decoded; a parameter
// given twice makes the query unreadable ("duplicate field `token`").
struct IdeConnectQuery {
  std::optional<std::string> token, client, version, capabilities;
};
constexpr auto record_fields(record::of<IdeConnectQuery>) {
  using Q = IdeConnectQuery;
  return record::describe<Q>("IdeConnectQuery", record::field("token", &Q::token), record::field("client", &Q::client),
                             record::field("version", &Q::version), record::field("capabilities", &Q::capabilities));
}
Result<IdeConnectQuery> read_ide_connect_query(std::string_view query);

// The handler of `GET /v1/ide/connect`: the refusals (400 handshake or query, 403 origin, 401
// token) or the hand-over of the socket to the connection loop.
Response ws_upgrade(const Request& request, const IdeRouteState& state);

// Adds `GET /v1/ide/connect` with `state` (its registry shared by every request).
void add_ide_routes(Router& router, IdeRouteState state);

}  // namespace zelt::server
