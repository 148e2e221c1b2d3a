// The one call by which any part of the process sends a finished text to a remote chat named by its
// source key: Telegram ("telegram:"), WeCom ("wechat:") and personal WeChat ("ilink:") through the
// direct channel send, Lark ("lark:") and Slack ("slack:") through their senders, and the chats of
// the bots that register a route for their sources (IRC, Matrix, Discord; chat_routes.hpp) by that
// route. Every other key (WhatsApp, DingTalk, web, the gateway) is not deliverable here. Blocking on the calling
// thread (a task run, a notice thread, the runtime's worker); no lock is held and no log line is
// written by the routing itself. Reports by its result, never raises.
#pragma once

#include <memory>
#include <string_view>

namespace zelt::session {
struct RemoteRuntime;
}

namespace zelt::remote {

// True when the trimmed text was delivered; false for a blank text, a key of no routed prefix
// (compared byte for byte), a Slack key without a bot token, or a failed send. The configuration
// is loaded per call; the three progress chats go through `runtime`'s progress state.
bool send_to_remote_source(session::RemoteRuntime& runtime, std::string_view source, std::string_view text);
// Whether a text for `source` has a way to its chat here: a key of the direct channel send, Lark,
// Slack, or a source with a registered chat route. What the agent owes such a chat outside a
// message's own reply (the answer to messages queued during a turn) can be sent to it.
bool remote_source_reachable(std::string_view source);

// The same on the process's runtime.
bool send_to_remote_source(std::string_view source, std::string_view text);

// Makes `runtime`'s chat sender send_to_remote_source on it, so every text the runtime sends to a
// chat (final replies, watchdog prompts, checkpoint notices) takes the one road, and its summary
// sender the step summary (send_step_summary, status_line.hpp).
void install_channel_chat_sender(const std::shared_ptr<session::RemoteRuntime>& runtime);

}  // namespace zelt::remote
