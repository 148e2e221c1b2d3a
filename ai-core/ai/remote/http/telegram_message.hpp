// The worker of one Telegram chat message: the text and pictures taken from the message, an
// overlong text cut, the typing action shown while the agent works, the common inbound handling,
// and the answer in the chat (the reply as Telegram HTML, or the fallback notice when the turn
// produced nothing and no other path answered), then the turn's generated media. Logs under
// "telegram". Runs on a thread of its own, one per message (the polling loop starts it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ai/config/ai_config.hpp"
#include "ai/remote/inbound.hpp"
#include "ai/remote/progress/channel_progress.hpp"
#include "ai/session/remote_runtime.hpp"

namespace zelt::http {
class HttpClient;
}

namespace zelt::remote_http {

// Longest text handed on (characters), and the note that replaces the rest of a longer one.
inline constexpr std::size_t kTelegramTextLimit = 4000;
inline constexpr std::string_view kTelegramTextCutNote = "…（消息过长已截断至 4000 字符）";
inline constexpr std::string_view kTelegramEmptyReplyNotice = "⚠ AI 未返回内容（异常已记录）。请重试或稍后再试。";

// One accepted message, owned by its worker.
struct TelegramMessageJob {
  std::string bot_token;
  std::string source;  // "telegram:{chat id}"
  std::optional<std::string> message_key;  // "update:{update id}"
  std::shared_ptr<const nlohmann::json> message;
  std::int64_t chat_id = 0;
};

// `text` whole when it holds at most kTelegramTextLimit characters, else its first 4000 followed
// by kTelegramTextCutNote.
std::string telegram_text_within_limit(std::string_view text);

// What the worker calls beyond the chat: each empty member is the program's own.
struct TelegramMessageServices {
  // The inbound handling (default: handle_remote_inbound on the worker's runtime).
  remote::InboundHandling inbound;
  // The configuration of this message (default: current_ai_config).
  std::function<config::AiConfig()> config;
  // The client of the downloads and the replies (default: a new default client).
  const http::HttpClient* client = nullptr;
  // How the typing thread waits between its actions (default: the real clock).
  remote::ProgressWait typing_wait;
};

// Handles `job` against `runtime` to the end: nothing at all for a message without text and
// pictures; otherwise the INFO line "收到消息: chat=…, images=…, agent=…, mirror=…, desktop=…",
// typing while the inbound handling runs, the reply or the empty-reply branch, then the source's
// generated media. Never fails; a failed send changes nothing.
void handle_telegram_message(TelegramMessageJob job, const std::shared_ptr<session::RemoteRuntime>& runtime,
                             const TelegramMessageServices& services);
// The program's: the installed runtime and the program's services.
void handle_telegram_message(TelegramMessageJob job);

}  // namespace zelt::remote_http
