// The chat side of an IDE connection: the queue that runs one chat at a time and keeps up to 32
// waiting, the chat runner that turns one chat into a turn of the connection's own session, the
// relay that turns the session's events and live text into frames, and the confirmation request
// that asks the IDE before a tool call runs. The runner and the relay block: they run on a
// thread of their own, never on a network thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agent/core/ide_channel.hpp"
#include "agent/server/ws/ide_route.hpp"
#include "ai/attachments/attachments.hpp"
#include "ai/chat/app_state_snapshot.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/session/session_handle.hpp"

namespace zelt::server {

// The most chats that wait behind the running one on one connection.
inline constexpr std::size_t kMaxWaitingChats = 32;

// The text of a server message id in the process-wide current locale, else `english`.
std::string localize_server_message(std::string_view id, std::string_view english);

// "chat.error" under `id`; a frame the outbound queue refuses is dropped silently.
void send_chat_error(core::IdeOutboundQueue& outbound, std::string id, std::string_view code, std::string_view message);

// Entry of every "chat.user" frame: starts the chat at once when none runs, else queues it and
// answers "chat.queued", or "chat.error" `queue_full` when 32 wait. Never waits.
void handle_chat_user(const std::shared_ptr<WsSession>& connection, std::optional<std::string> id, core::ChatUser chat);

// Called by a runner after it cleared `running`: starts the job at the front, if any.
void chat_job_queue_start_next(const std::shared_ptr<WsSession>& connection);

// Runs one job to its end on the calling thread (which blocks for the whole turn), then clears
// `running` and starts the next waiting job.
void orchestrator_chat_runner(ChatJob job, const std::shared_ptr<WsSession>& connection);

// The built-in runner start: orchestrator_chat_runner on a thread of its own.
void start_chat_runner_thread(ChatJob job, std::shared_ptr<WsSession> connection);

// Replaces the connection's current conversation with `conversation_id`, trimmed.
void set_current_conversation(WsSession& connection, std::string_view conversation_id);

// The folder a turn works in: with an IDE state, its project root when that is a folder, else the
// configured default workspace when that is one; without, the configuration's workspace root.
std::optional<std::string> choose_turn_workspace(const std::optional<chat::AppStateSnapshot>& ide_state,
                                                 const config::AiConfig& config);

// How the confirmation wait passes time: the clock of its 300 s deadline and one tick of at most
// one second on the answer (true when it is there). Tests drive both.
struct ConfirmWaitClock {
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<bool(std::future<core::ConfirmDecision>&)> tick = [](std::future<core::ConfirmDecision>& answer) {
    return answer.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
  };
};

inline constexpr std::chrono::seconds kConfirmDeadline{300};

// The IDE's decision; nothing when the wait ended without one (replaced by a newer request with
// the same id, or the session stopping); the error text when the frame could not be queued or no
// answer came within 300 s. Blocks its thread up to the deadline: never a network thread.
using ConfirmOutcome = std::expected<std::optional<core::ConfirmDecision>, std::string>;
ConfirmOutcome request_tool_confirmation(const session::SessionHandle& session, WsSession& connection,
                                         const std::string& request_id, std::string_view name, std::string_view summary,
                                         nlohmann::json args, std::uint32_t trust_uses,
                                         const ConfirmWaitClock& clock = {});

// An error the relay ends with: the session is gone or cannot be polled.
struct ChatErrorPayload {
  std::string code;
  std::string message;
};

// Everything one turn needs, owned by the relay while it runs.
struct RelayJob {
  std::unique_ptr<config::AiConfig> config;
  session::SessionHandle session;
  std::vector<std::string> open_roots;
  std::string message;
  std::vector<attachments::MessageAttachment> attachments;
  std::string agent_id;
  std::string job_id;
  std::string client_label;
  std::string requested_conversation;
  std::optional<std::string> workspace;
  std::optional<std::string> remote_source;
  std::optional<std::string> doc_content;
  std::optional<std::string> doc_path;
  std::shared_ptr<std::function<void()>> activate_bridge;
  std::shared_ptr<std::function<void()>> release_bridge;
  std::shared_ptr<WsSession> connection;
  std::optional<chat::AppStateSnapshot> ide_state_copy;
};

// How the relay passes time between its polling cycles (50 ms by default) and in confirmations.
struct RelayClock {
  std::function<void()> pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); };
  ConfirmWaitClock confirm;
};

// Drives one turn of the job's session and relays it: status, deltas and editor actions while it
// runs, then one "chat.done" or "chat.error". Returns the error the runner must send when the
// session is gone (then nothing final was sent). Blocks until the turn ends.
std::optional<ChatErrorPayload> relay_chat_frames(RelayJob job, const RelayClock& clock = {});

// One "app.action" frame per action, in order; refused frames are dropped.
void send_app_action_frames(core::IdeOutboundQueue& outbound, const std::vector<chat::AppAction>& actions);

}  // namespace zelt::server
