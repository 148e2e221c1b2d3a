// Delivering text and files to chat platforms: the Telegram Bot API operations every Telegram
// sender uses (one message, Markdown as HTML pieces with a plain fallback, plain chunks, a message
// whose id is learnt, an edit, a file upload), Slack's chat.postMessage, and the line-aware
// splitter the Telegram, WeChat and Discord senders share.
//
// Every operation blocks the calling thread until the platform answered or the request failed,
// reports by its result and never throws. Telegram operations take the shared client and the
// method address ("{base}/bot{token}/sendMessage", ...) from the caller; since that address holds
// the bot token, no log line or result text ever holds it. Characters are Unicode scalar values.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/http/http_client.hpp"

namespace zelt::remote {

// Whether a message asks the chat user to answer it directly (Telegram's force-reply markup).
enum class ForceReply { Off, On };
// Whether `telegram_send_markdown` sends Telegram HTML or plain chunks.
enum class TelegramFormat { Html, Plain };

// Longest plain chunk and longest HTML message (characters).
inline constexpr std::size_t kTelegramMessageLimit = 3900;
// A Markdown piece is finished before it would pass this many characters.
inline constexpr std::size_t kTelegramMarkdownPieceLimit = 2925;
inline constexpr std::size_t kTelegramCaptionLimit = 900;

// `text` cut into chunks of at most `max_chars` characters, each cut moved back to the last line
// feed before it (not one at the very start); blank chunks are dropped, chunks lose trailing
// white space, the last one is kept as it is. Never empty; `max_chars` 0 keeps the text whole.
std::vector<std::string> split_text_chunks(std::string_view text, std::size_t max_chars);

// POSTs `body` as JSON to `address` with `timeout`, `extra_headers` before the content type; the
// answer whatever its status, or the transport's failure. Logs nothing.
std::expected<http::HttpResponse, http::TransportError> post_json_body(const http::HttpClient& client,
                                                                       std::string_view address,
                                                                       const nlohmann::json& body,
                                                                       std::chrono::milliseconds timeout,
                                                                       http::Headers extra_headers = {});

// POSTs one sendMessage (link previews off; `parse_mode` and the force-reply markup when given)
// with a 10-second time-out and returns the reply's JSON whatever the status; nothing when the
// request failed or the reply is not JSON. Logs nothing.
std::optional<nlohmann::json> telegram_post_message(const http::HttpClient& client, std::string_view address,
                                                    std::int64_t chat_id, std::string_view text,
                                                    std::optional<std::string_view> parse_mode, ForceReply force_reply);

// One message; true when Telegram accepted it. A refusal is logged with Telegram's description.
bool telegram_send_message(const http::HttpClient& client, std::string_view address, std::int64_t chat_id,
                           std::string_view text, std::optional<std::string_view> parse_mode, ForceReply force_reply);

// `text` as plain chunks of at most 3900 characters, 120 ms apart, the force-reply markup on the
// last only; true when at least one chunk went and none failed.
bool telegram_send_plain(const http::HttpClient& client, std::string_view address, std::int64_t chat_id,
                         std::string_view text, ForceReply force_reply);

// Markdown `text` as Telegram HTML: one message when its rendering fits 3900 characters, else
// pieces of the source (code fences carried across cuts), each rendered and hard-cut at 3900;
// a refused piece is sent again as plain text. With `TelegramFormat::Plain` it is
// `telegram_send_plain`. False when a plain fallback failed.
bool telegram_send_markdown(const http::HttpClient& client, std::string_view address, std::int64_t chat_id,
                            std::string_view text, TelegramFormat format, ForceReply force_reply);

// One plain message; its message id, or nothing when it was not accepted. Logs nothing.
std::optional<std::int64_t> telegram_send_returning_id(const http::HttpClient& client, std::string_view address,
                                                       std::int64_t chat_id, std::string_view text);

// Replaces the text of an earlier message (editMessageText at `address`); true when accepted.
bool telegram_edit_message(const http::HttpClient& client, std::string_view address, std::int64_t chat_id,
                           std::int64_t message_id, std::string_view text);

// Uploads the regular file at `file_path` as `media_field` ("photo", "audio", "video" or
// "document") to `bot_address` ("{base}/bot{token}") with the matching send method, a caption of
// its first 900 characters when it is not blank, and a 120-second time-out. Logs why it failed.
bool telegram_send_media(const http::HttpClient& client, std::string_view bot_address, std::int64_t chat_id,
                         std::string_view media_field, std::string_view file_path,
                         std::optional<std::string_view> caption);

// Slack's chat.postMessage of `text` to `channel_id` with the bot token, 10-second time-out; the
// caller reads the reply ("ok").
std::expected<http::HttpResponse, http::TransportError> slack_post_message(const http::HttpClient& client,
                                                                           std::string_view bot_token,
                                                                           std::string_view channel_id,
                                                                           std::string_view text);

}  // namespace zelt::remote
