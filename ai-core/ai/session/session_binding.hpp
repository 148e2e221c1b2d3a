// The agent a session speaks as and the organisation of its project it is bound to, the slot for
// the driver's two output callbacks, and the send to a remote session's chat. Driver thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <variant>

#include "ai/session/pending_confirm.hpp"
#include "ai/session/session_parts.hpp"
#include "base/error.hpp"

namespace zelt::session {

struct Session;

// Makes `agent_id` the session's agent: the current topic saved under the old agent when it
// changes; the role's permission preset, pending calls cleared, category trust recomputed, the
// session token counts zeroed, the agent's topic chosen and the history repaired in every case.
void set_session_agent(Session& session, std::string_view agent_id);

// Binds the session to organisation `org_id` of its project and saves the topic with it. Errors
// leave `org_id` as it was.
Result<void> resolve_session_org_binding(Session& session, std::string_view org_id);

// Installs the three callbacks (any may be empty), releasing the ones held before.
void attach_session_sinks(Session& session, std::function<void(std::variant<ActiveTool, std::uint64_t>)> active_tool,
                          std::function<void()> command_poll,
                          std::function<void(const PendingConfirm&)> watchdog_prompt);

// The labels of the remote sink's texts that ask the chat user something (a confirmation, a
// delegation authorisation): every chat is sent them, where progress texts reach the chats with
// progress reporting only.
inline constexpr std::string_view kConfirmRequestLabel = "确认请求";
inline constexpr std::string_view kAuthorizationRequestLabel = "授权请求";
bool remote_sink_asks_user(std::string_view label);

// Sends `text` under `label` to the remote chat when a sink is attached.
void send_to_remote_sink(const std::function<void(std::string_view, std::string_view)>& sink, std::string_view text,
                         std::string_view label);

}  // namespace zelt::session
