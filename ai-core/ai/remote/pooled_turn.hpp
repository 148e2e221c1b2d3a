// One turn of a source's pooled session, driven on the caller's thread: the session is handed to a
// session driver for the length of the turn, the source is marked busy, the driver's events are
// polled, questions and watchdog prompts go to the chat, a turn that shows no sign of life is
// given up, and the session comes back with the reply. The gateway's agent turns and the
// respawn of inbox messages left after a turn sit beside it.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/attachments/attachments.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/secret_guard/secret_registration.hpp"
#include "ai/session/remote_runtime.hpp"
#include "ai/session/session.hpp"

namespace zelt::remote {

// A turn with no driver event for more than this long is given up.
inline constexpr std::chrono::seconds kPooledTurnStall{180};
// How often the driver's events are polled.
inline constexpr std::chrono::milliseconds kPooledTurnPoll{50};
// At most this many unconsumed inbox entries are answered again after a turn.
inline constexpr std::size_t kRespawnLimit = 32;
// The owner the respawn claims and completes inbox entries as.
inline constexpr std::string_view kRespawnOwner = "remote-respawn";

// The turn's clock; tests move it to reach the stall without waiting.
using TurnClock = std::function<std::chrono::steady_clock::time_point()>;

struct PooledTurnResult {
  std::string reply;
  // The session that was handed in, or a fresh one when the old one was lost.
  session::Session session;
};

// Sends `text` (when not empty) to the source's chat through the runtime's chat sender; nothing
// when no sender is installed. Any thread; the sender runs without the runtime's lock.
void send_to_remote_chat(session::RemoteRuntime& runtime, std::string_view source, std::string_view text);

// Whether a turn whose last driver event was at `last_event` is stalled at `now` (strictly more
// than kPooledTurnStall).
bool pooled_turn_stalled(std::chrono::steady_clock::time_point last_event, std::chrono::steady_clock::time_point now);

// The reply of a finished turn: the turn's own text (an error or the last confirmation text)
// unless it is empty or a confirmation text already went to the chat, in which case the last
// assistant message; empty when there is none and a confirmation text went out.
std::string choose_pooled_reply(std::string reply, bool confirm_sent, std::optional<std::string> last_assistant);

// `reply` with the line telling the chat which suspected secrets of its messages went to the vault
// ("🔐 检测到疑似密钥并已暂存保险箱：{id}（{kind}）, …" and where to see them); `reply` itself when
// there are none.
std::string with_vault_notice(std::string reply, const std::vector<secret_guard::DetectionNotice>& notices);

// Runs `text` as one turn of `session` (ownership passes in) for `source`, on this thread: busy
// mark and BusyTurn phase, a driver with the turn registered, the events polled every
// kPooledTurnPoll (a confirmation text sent to the chat at once, an error ending the turn with
// "⚠ {}"), each watchdog prompt sent once per id, the phase kept in step with the pending entries,
// and after more than kPooledTurnStall without an event the turn given up with ERROR and "⚠
// 回合已中断（180s 内无任何进展，疑似挂死）；请重试。". The reply is the last assistant message
// when the turn's own text is empty or a confirmation text was already sent; the vault notices
// queued meanwhile are taken into it (with_vault_notice), so each is told once. Never fails: a lost
// session is replaced by a fresh one from the current configuration.
// `files` go with the message to the model (pictures a chat sent, already stored).
PooledTurnResult run_pooled_remote_turn(const std::shared_ptr<session::RemoteRuntime>& runtime,
                                        session::Session session, std::string_view source, std::string_view text,
                                        const TurnClock& clock = {},
                                        std::vector<attachments::MessageAttachment> files = {});

// The gateway's agent turn for model `model` (an agent id) and conversation `session_key`:
// "AI is not enabled", "AI configuration is incomplete", "Unknown model: {}", "Message cannot be
// empty" as errors; then the source "openai:{model}:{key}", the pool's commands, the busy-queue
// notice while the session is taken, else a pooled turn and the respawn.
std::expected<std::string, std::string> run_gateway_agent_turn(const std::shared_ptr<session::RemoteRuntime>& runtime,
                                                               const config::AiConfig& config, std::string_view model,
                                                               std::string_view session_key, std::string_view text);

// The idle source's turn of `text`: the pooled session taken (while another turn holds it, WARN
// "编排器已被占用（并发到达），消息转入忙时队列: {}" and `queued_text` goes to the busy queue),
// a team room's answer when the session's room takes the message, else the turn run, the session put back and the inbox entries it left answered. The turn's reply.
std::string run_source_turn(const std::shared_ptr<session::RemoteRuntime>& runtime, const config::AiConfig& config,
                            std::string_view source, std::string_view text, std::string_view queued_text,
                            std::optional<std::string_view> message_key,
                            std::vector<attachments::MessageAttachment> files = {});

// After a turn of a chat the answer can be sent to (remote_source_reachable): the pending inbox entries of
// the source that no step consumed (next turn, then next step), at most kRespawnLimit, claimed by
// kRespawnOwner, joined with line breaks in claim order and answered on a new thread as one
// further inbound message (answer_inbox_leftovers_thread, inbox_follow_up.hpp); each entry is
// completed once that thread runs, so a thread that cannot start leaves them to the claim's
// lease. Nothing for other sources (the web, the gateway) or without a durable inbox.
void respawn_unconsumed_inbox(const config::AiConfig& config, std::string_view source);

}  // namespace zelt::remote
