// The one routine every chat bot's message passes: the command list, the pairing gate, the undo
// command, the answers a busy source's running turn waits for (watchdog words, abort words, user
// input, plan phrases), the busy queue, and on an idle source the pooled remote turn. Any bot
// thread; never fails, every outcome is the reply text to send (empty: send nothing).
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/config/ai_config.hpp"
#include "ai/remote/inbox_follow_up.hpp"
#include "ai/session/remote_runtime.hpp"

namespace zelt::remote {

// A picture or file that came with a chat message, as the channel adapters pass it on: `name` is
// the stored file's path when the adapter stored it (a stored one goes with the turn's message).
struct InboundAttachment {
  enum class Kind { Image, File };
  Kind kind = Kind::File;
  std::string name;
};

// The reply to a team room's chat command ("/room", "/pending", "/approve <id>") while the team
// rooms are not in this build.
inline constexpr std::string_view kTeamRoomsUnavailable = "team rooms are not available in this build";

// The team rooms' handler of their chat commands for a chat bound to a team: the reply, or none
// for a text that is no such command. Installed by the team rooms at program start; until then
// the three commands answer kTeamRoomsUnavailable and every other text passes.
using TeamImCommandHandler = std::function<std::optional<std::string>(
    const config::AiConfig& config, std::string_view source, std::string_view text)>;
void install_team_im_command_handler(TeamImCommandHandler handler);
std::optional<std::string> handle_team_im_command(const config::AiConfig& config, std::string_view source,
                                                  std::string_view text);

// The warning for pictures the configured model cannot see: "⚠️ 当前模型（{}）不支持图像理解：…"
// with the model's name, when a picture came and the active model reads no images; else none.
std::optional<std::string> vision_capability_notice(const config::AiConfig& config,
                                                    std::span<const InboundAttachment> attachments);
// "{notice}\n\n{reply}" with a non-empty notice, else the reply.
std::string prepend_vision_notice(const std::optional<std::string>& notice, std::string reply);

// Whether the source's turn waits for the user's answer: a confirmation channel, a pending latch
// or pending entries of its registered turn, reconciled with the phase (sync_awaiting_phase).
bool remote_awaiting_user_input(session::RemoteRuntime& runtime, std::string_view source);

// The text a message stands for: the trimmed text, else "（用户发送了图片）" when a picture came,
// "（用户发送了附件）" for files only, else empty.
std::string inbound_display_text(std::string_view text, std::span<const InboundAttachment> attachments);

// The inbound handling as the chat adapters' message workers call it, after the runtime: the
// configuration, the source, the text, the attachments and the message key; the reply to send.
// Their tests stand in for it.
using InboundHandling = std::function<std::string(
    const config::AiConfig& config, std::string_view source, std::string_view text,
    std::span<const InboundAttachment> attachments, std::optional<std::string_view> message_key)>;

// The entry of the bots (the checks in their fixed order, then the idle path).
std::string handle_remote_inbound(const std::shared_ptr<session::RemoteRuntime>& runtime,
                                  const config::AiConfig& config, std::string_view source, std::string_view text,
                                  std::span<const InboundAttachment> attachments,
                                  std::optional<std::string_view> message_key);

// The idle path: "（空消息）" for nothing at all; the pairing gate and the undo command; input for
// a waiting turn; a stale confirmation channel or latch cleared; the busy queue; the read-only
// and the pool's commands; then the message as a turn of the source's pooled session, the
// session put back and the inbox entries it left answered.
std::string handle_remote_inbound_text(const std::shared_ptr<session::RemoteRuntime>& runtime,
                                       const config::AiConfig& config, std::string_view source, std::string_view text,
                                       std::span<const InboundAttachment> attachments,
                                       std::optional<std::string_view> message_key);

// The follow-up services of the program: the leftovers handled by handle_remote_inbound on the
// process's runtime, the reply sent through that runtime's chat sender.
InboxFollowUpServices inbound_follow_up_services();

}  // namespace zelt::remote
