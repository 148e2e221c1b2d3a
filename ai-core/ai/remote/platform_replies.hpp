// Posting the agent's answers back to the chat platforms that deliver messages by callback: the
// Lark tenant token (one process-wide cache) and text send, and the reply workers the callbacks
// start, one per queued message, which wait for the message's reply and post it. Every request
// goes through the one HTTP client to the platform's base address (platform_endpoints.hpp).
// Workers block their thread; any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "ai/session/remote_phase.hpp"
#include "base/error.hpp"

namespace zelt::http {
class HttpClient;
}

namespace zelt::remote {

// How long a reply worker waits for its reply.
inline constexpr std::chrono::seconds kReplyWorkerWait{180};
// A cached Lark token is reused while at most this many whole seconds old.
inline constexpr std::chrono::seconds kLarkTokenLifetime{5999};

// The cached tenant token, or a new one asked of the open API.
Result<std::string> fetch_lark_tenant_token(std::string_view app_id, std::string_view app_secret);
// Sends `text` to Lark chat `chat_id`.
Result<void> send_lark_text(std::string_view app_id, std::string_view app_secret, std::string_view chat_id,
                            std::string_view text);

// The first text of `receiver` within the wait, or nothing (none came, or the sender let go).
std::optional<std::string> wait_for_platform_reply(const session::ReplyChannel& receiver);

void lark_reply_worker(session::ReplyChannel receiver, std::string app_id, std::string app_secret,
                       std::string chat_id);
// Posts to the Graph API's messages of `phone_number_id` for `recipient`.
void whatsapp_reply_worker(session::ReplyChannel receiver, std::string phone_number_id, std::string api_token,
                           std::string recipient);
// Posts to `reply_address` only when it is a DingTalk address (else one WARN naming it) and the
// web tools' internal-address guard lets it through (`web_search.fetch_ssrf_allowlist`).
void dingtalk_reply_worker(session::ReplyChannel receiver, std::string reply_address);
// The same through `client` (tests give one that trusts their certificate).
void dingtalk_reply_worker(session::ReplyChannel receiver, std::string reply_address, const http::HttpClient& client);
// Replies of a platform whose reply worker is not in this build: one WARN on `platform`'s target
// per message, and the reply is dropped.
void unavailable_reply_worker(session::ReplyChannel receiver, std::string platform);

// The WhatsApp bot's thread: checks the token every 330 s while it works, every 30 s while not.
[[noreturn]] void whatsapp_token_check_loop(std::string phone_number_id, std::string api_token);

}  // namespace zelt::remote
