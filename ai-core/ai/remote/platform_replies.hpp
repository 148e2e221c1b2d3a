// Posting the agent's answers back to the chat platforms that deliver messages by callback: the
// Lark tenant token (one process-wide cache) and text send, and the reply workers the callbacks
// start, one per queued message, which wait for the message's reply and post it. Every request
// goes through the one HTTP client to the platform's base address (platform_endpoints.hpp).
// Workers block their thread; any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ai/session/remote_phase.hpp"
#include "base/error.hpp"

namespace zelt::http {
class HttpClient;
}

namespace zelt::remote {

// How long a reply worker waits for its reply (the workers take it as an argument, so tests wait
// less).
inline constexpr std::chrono::seconds kReplyWorkerWait{180};
// The Lark token refresher's pause between two asks.
inline constexpr std::chrono::seconds kLarkRefreshPause{30};
// A cached Lark token is reused while at most this many whole seconds old.
inline constexpr std::chrono::seconds kLarkTokenLifetime{5999};

// The cached tenant token, or a new one asked of the open API.
Result<std::string> fetch_lark_tenant_token(std::string_view app_id, std::string_view app_secret);
// Forgets the cached tenant token. Tests only.
void clear_lark_token_cache_for_tests();
// Sends `text` to Lark chat `chat_id`.
Result<void> send_lark_text(std::string_view app_id, std::string_view app_secret, std::string_view chat_id,
                            std::string_view text);

// The first text of `receiver` within `wait`, or nothing (none came, or the sender let go). The
// receiver is closed either way, so a reply sent later finds nobody.
std::optional<std::string> wait_for_platform_reply(const session::ReplyChannel& receiver,
                                                   std::chrono::milliseconds wait = kReplyWorkerWait);

// The longest Discord message (characters).
inline constexpr std::size_t kDiscordMessageChars = 2000;

// Replaces a deferred Discord interaction's "thinking" answer with the reply (PATCH of
// "/api/v10/webhooks/{application_id}/{token}/messages/@original", 10-second time-out); a reply
// longer than one message is cut at line breaks and the further pieces are POSTed to the
// interaction's webhook as follow-ups. Without either identifier one WARN and nothing else; a
// failed or refused request is one WARN ("回复发送失败: {error}", "回复被拒绝: HTTP {status} {reason}"),
// never naming the token or the reply, and nothing after it is sent.
void reply_discord_interaction_later(session::ReplyChannel receiver, std::optional<std::string> application_id,
                                     std::optional<std::string> interaction_token,
                                     std::chrono::milliseconds wait = kReplyWorkerWait);
// Posts the reply to Slack channel `channel_id` with chat.postMessage (nothing without a bot
// token); the outcome is not looked at and nothing is logged.
void reply_slack_event_later(session::ReplyChannel receiver, std::string bot_token, std::string channel_id,
                             std::chrono::milliseconds wait = kReplyWorkerWait);
// Sends a non-blank reply to Lark chat `chat_id`; a failure is one WARN "回复发送失败: {error}".
void reply_lark_event_later(session::ReplyChannel receiver, std::string app_id, std::string app_secret,
                            std::string chat_id, std::chrono::milliseconds wait = kReplyWorkerWait);
// Posts to the Graph API's messages of `phone_number_id` for `recipient`.
void whatsapp_reply_worker(session::ReplyChannel receiver, std::string phone_number_id, std::string api_token,
                           std::string recipient);
// Posts to `reply_address` only when it is a DingTalk address (else one WARN naming it) and the
// web tools' internal-address guard lets it through (`web_search.fetch_ssrf_allowlist`).
void dingtalk_reply_worker(session::ReplyChannel receiver, std::string reply_address);
// The same through `client` (tests give one that trusts their certificate).
void dingtalk_reply_worker(session::ReplyChannel receiver, std::string reply_address, const http::HttpClient& client);

// The Lark bot's thread body: asks for the tenant token (answered from the cache while it is young),
// a failure logged at WARN "飞书 token 刷新失败: {error}，30s 后重试", then `pause(kLarkRefreshPause)`
// whatever came; ends when `pause` answers false (the bot's pause sleeps and never does).
void run_lark_token_refresher(std::string_view app_id, std::string_view app_secret,
                              const std::function<bool(std::chrono::seconds)>& pause);

// The WhatsApp bot's thread: checks the token every 330 s while it works, every 30 s while not.
[[noreturn]] void whatsapp_token_check_loop(std::string phone_number_id, std::string api_token);

}  // namespace zelt::remote
