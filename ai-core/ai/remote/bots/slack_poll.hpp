// The Slack bot in polling mode: every 5 seconds it checks the bot token, lists the bot's
// conversations and reads the newest messages of each; every new human message gets a worker
// thread that runs the inbound handling and posts the reply with chat.postMessage. The position
// in each conversation is kept per bot token and conversation in the cursor store, so a message
// is handed on once, also across restarts. Logs under "slack".
#pragma once

#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ai/remote/bots/bot_inbound.hpp"

namespace zelt::http {
class HttpClient;
}

namespace zelt::remote {

inline constexpr std::chrono::seconds kSlackPollInterval{5};

// One new message of a conversation.
struct SlackMessage {
  std::string channel_id;
  std::string ts;
  std::string text;
  bool operator==(const SlackMessage&) const = default;
};

// Whether the Slack time stamp `ts` ("seconds.fraction") comes after `than`, as decimal numbers.
bool slack_ts_after(std::string_view ts, std::string_view than);

// The ids of the conversations of a conversations.list reply, in its order (elements without a
// string id skipped).
std::vector<std::string> slack_conversation_ids(const nlohmann::json& list);

// The new human messages of conversation `channel_id` in a conversations.history reply, oldest
// first (Slack lists the newest first): messages with a stamp and a text, neither of a bot nor
// with a subtype, after `last_seen` when it is not empty.
std::vector<SlackMessage> slack_history_messages(const nlohmann::json& history, std::string_view channel_id,
                                                 std::string_view last_seen);

// One polling cycle: the token check, the conversation list and each conversation's history
// after its stored position; the new human messages, oldest first per conversation (messages of
// bots and messages with a subtype are skipped). Each conversation's position is stored before its
// messages are given back. Nothing (and one WARN line) when the token check fails.
std::vector<SlackMessage> slack_poll_cycle(const http::HttpClient& client, std::string_view bot_token);

// A message's worker: the inbound handling of "slack:{channel}" with the key "ts:{ts}", the reply
// rendered as plain text and posted to the channel; a refusal is logged at WARN.
void slack_reply_worker(const BotInbound& inbound, const http::HttpClient& client, std::string_view bot_token,
                        const SlackMessage& message);

// Polls every `interval` until `stop` is requested; waits for its workers before it returns.
void run_slack_poll(std::string_view bot_token, const BotInbound& inbound, const http::HttpClient& client,
                    std::chrono::milliseconds interval, std::stop_token stop);

// The body of the Slack bot thread: run_slack_poll with the program's inbound handling, forever.
[[noreturn]] void slack_poll_loop(std::string bot_token);

}  // namespace zelt::remote
