#include "agent/server/ws/ws_connection.hpp"

#include <fmt/format.h>

#include "agent/server/ws/ws_frames.hpp"
#include "log/log.hpp"

namespace zelt::server {

namespace ws_detail {

namespace {

constexpr std::string_view kWsTarget = "zelt_agent_server::ws";

// The frame's payload as the type's record, read from the frame's text (so a key repeated inside
// the payload is refused); a failure is logged and the frame dropped.
template <class T>
std::optional<T> payload_of(const std::string& frame_text) {
  auto read = core::read_ide_payload<T>(frame_text);
  if (read) return std::move(*read);
  ws_log(log::ConsoleLevel::Warn, fmt::format("dispatch error: {}", read.error().message));
  return std::nullopt;
}

}  // namespace

void ws_log(log::ConsoleLevel level, std::string_view message) { log::console_event(level, kWsTarget, message); }

void dispatch_ide_frame(const std::string& text, IdeRouteState& state, const std::shared_ptr<WsSession>& connection,
                        StatePushes& pushes) {
  auto envelope = core::parse_ws_envelope(text);
  if (!envelope) {
    ws_log(log::ConsoleLevel::Warn, fmt::format("dispatch error: JSON: {}", envelope.error().message));
    return;
  }
  const std::string& type = envelope->type;
  const std::string id = envelope->id.value_or("");
  if (type == "chat.user") {
    if (auto chat = payload_of<core::ChatUser>(text)) state.handle_chat_user(connection, envelope->id, std::move(*chat));
  } else if (type == "chat.cancel") {
    (void)session::send_session_command(*connection->handle, session::Cancel{});
  } else if (type == "tool.confirm_response") {
    if (auto answer = payload_of<core::ToolConfirmResponse>(text))
      (void)connection->pending->complete_confirm(id, core::ConfirmDecision{answer->approved, answer->trust_uses});
  } else if (type == "tool.result") {
    if (auto result = payload_of<core::ToolResult>(text))
      (void)connection->pending->deliver_tool_result(id, core::tool_outcome(*result));
  } else if (type == "state.push") {
    if (auto snapshot = payload_of<chat::AppStateSnapshot>(text)) {
      {
        std::unique_lock lock(connection->state_mu);
        connection->ide_state = *snapshot;
      }
      pushes.send(std::move(*snapshot));
    }
  } else if (type == "context.doc") {
    if (auto doc = payload_of<core::ContextDoc>(text)) {
      std::unique_lock lock(connection->state_mu);
      connection->context_doc = std::move(*doc);
    }
  } else {
    ws_log(log::ConsoleLevel::Debug, fmt::format("忽略未知消息: {}", type));
  }
}


}  // namespace ws_detail

void ws_connection_loop(std::unique_ptr<UpgradedConnection>&& connection, IdeRouteState state, std::string client,
                        std::string capabilities) {
  ws_detail::start_connection(*connection, std::move(state), std::move(client), std::move(capabilities));
}

}  // namespace zelt::server
