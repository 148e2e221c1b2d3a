// The task of one message Discord reports as created: bots and channel-less payloads dropped, the
// guild channels limited to `discord_channel_ids`, the text and pictures taken from the message, a
// group channel's confirmations kept to the user who started the turn, the common inbound
// handling, and the reply posted to the channel in chunks Discord accepts; the channel is also the
// source's chat route (remote/chat_routes.hpp) for what the agent says outside the reply. Logs under "discord";
// never reports anything to its starter. Blocks its thread (a blocking worker of the bot's runtime)
// until the last chunk is posted. The token goes only into the requests' Authorization header.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ai/config/ai_config.hpp"
#include "ai/remote/inbound.hpp"
#include "ai/session/remote_runtime.hpp"

namespace zelt::http {
class HttpClient;
}

namespace zelt::discord_gateway {

// Longest text handed on (characters), and the note that replaces the rest of a longer one.
inline constexpr std::size_t kDiscordTextLimit = 4000;
inline constexpr std::string_view kDiscordTextCutNote = "…（消息过长已截断）";
// Each reply post's time-out (a post holds at most remote::kDiscordMessageChars characters).
inline constexpr std::chrono::seconds kDiscordReplyTimeout{15};
// The reply when the inbound handling failed.
inline constexpr std::string_view kDiscordInternalError = "内部错误";

// `discord_channel_ids` split at every ",", ";" and " ", each part trimmed, empty ones dropped.
std::vector<std::string> discord_channel_list(std::string_view text);

// What the task calls beyond Discord: each empty member is the program's own.
struct DiscordMessageServices {
  // The inbound handling (default: handle_remote_inbound on the task's runtime).
  remote::InboundHandling inbound;
  // The configuration of this message (default: current_ai_config).
  std::function<config::AiConfig()> config;
  // The client of the downloads and the replies (default: a new default client).
  const http::HttpClient* client = nullptr;
};

// Handles the event data `message` of one MESSAGE_CREATE against `runtime` to the end. A null
// `message` is dropped.
void handle_discord_message(std::string bot_token, std::shared_ptr<const nlohmann::json> message,
                            const std::shared_ptr<session::RemoteRuntime>& runtime,
                            const DiscordMessageServices& services);
// The program's: the installed runtime and the program's services.
void handle_discord_message(std::string bot_token, std::shared_ptr<const nlohmann::json> message);

}  // namespace zelt::discord_gateway
