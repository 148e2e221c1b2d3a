// The client of the iLink gateway, through which a personal WeChat account logged in by QR code
// chats as a bot: the long poll for new messages, the text send, the two QR-code login calls, the
// gateway's error rule and the reader of a poll reply. Every path lies under "{base}/ilink/bot",
// the base being the ZELT_ILINK_API_BASE endpoint. Each call blocks the calling thread until the
// gateway answered or the request failed, never retries, logs nothing and never throws; every
// failure is its text. The bot token travels only in a header, so no error text holds it.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.hpp"
#include "base/time.hpp"

namespace zelt::http {
class HttpClient;
}

namespace zelt::remote {

inline constexpr std::string_view kIlinkPathPrefix = "/ilink/bot";
inline constexpr std::chrono::seconds kIlinkPollTimeout{40};
inline constexpr std::chrono::seconds kIlinkSendTimeout{15};
inline constexpr std::chrono::seconds kIlinkQrCodeTimeout{15};
inline constexpr std::chrono::seconds kIlinkQrStatusTimeout{40};
// The error of an expired login; the bot ends when an error text holds "-14".
inline constexpr std::string_view kIlinkLoginExpired = "会话过期 (-14)，请重新扫码";

// One inbound user message of a poll reply.
struct IlinkMessage {
  bool has_timestamp = false;
  std::int64_t timestamp = 0;  // seconds since 1970, meaningful with has_timestamp
  std::string from_user_id;    // never empty
  std::string context_token;   // a reply to the message carries it; may be empty
  std::string text;            // never empty
  std::optional<std::string> dedupe_key;  // "{from_user_id}:{message id}" when the message has an id
  bool operator==(const IlinkMessage&) const = default;
};

// What one poll gave: the gateway's next cursor ("get_updates_buf"; empty when the reply has no
// text there) and the messages of the reply in order.
struct IlinkUpdates {
  std::string cursor;
  std::vector<IlinkMessage> messages;
};

struct IlinkQrCode {
  std::string qrcode;
  std::string image;  // the code's image content or address; may be empty
};

struct IlinkQrStatus {
  std::string status;
  std::optional<std::string> bot_token;  // once the login is complete
};

// "{base}/ilink/bot" followed by `path`.
std::string ilink_address(std::string_view path);

// The X-WECHAT-UIN header value for a request made at `now`: the decimal digits of the sub-second
// nanoseconds of `now` (0 before 1970), in standard Base64 with padding.
std::string make_wechat_uin(base::WallTime now);

// The gateway's error in a parsed reply: "ret" -14 is kIlinkLoginExpired; another non-zero integer
// "ret" is "iLink 错误 (ret={ret}): {errmsg}" ("未知错误" without an "errmsg" text); nothing else.
std::optional<std::string> ilink_error_text(const nlohmann::json& reply);

// The inbound messages of a poll reply ("msgs", or "messages" only when "msgs" is absent): echoes
// of the bot's own messages (message_type 2) and elements without a sender or a text are skipped.
std::vector<IlinkMessage> parse_ilink_updates(const nlohmann::json& reply);

// The body of a poll reply read: "解析失败: {error}" when it is not JSON, the gateway's error
// (ilink_error_text), else the next cursor and the messages.
Result<IlinkUpdates> read_ilink_poll_reply(const std::string& body);

// One long poll from `cursor` (which may be empty), bounded by 40 seconds: "长轮询失败: {error}",
// "解析失败: {error}" or the gateway's error; the HTTP status is not looked at.
Result<IlinkUpdates> ilink_get_updates(const http::HttpClient& client, std::string_view bot_token,
                                       std::string_view cursor);

// Sends `text` to `to_user_id` in the conversation of `context_token`, bounded by 15 seconds:
// "发送失败: {error}", "解析失败: {error}", the gateway's error, or "发送错误: {errmsg}
// (errcode={errcode})" for a non-zero integer "errcode".
Result<void> ilink_send_text(const http::HttpClient& client, std::string_view bot_token,
                             std::string_view context_token, std::string_view to_user_id, std::string_view text);

// A new login QR code (15 seconds): "请求二维码失败: {error}", "HTTP {status}" outside 2xx (before the
// body is read), "解析失败: {error}", the gateway's error, or "qrcode 字段缺失".
Result<IlinkQrCode> ilink_get_bot_qrcode(const http::HttpClient& client);

// The scan state of `qrcode` (inserted into the query as it is; 40 seconds): "查询状态失败: {error}",
// "HTTP {status}", "解析失败: {error}", the gateway's error, or "status 字段缺失".
Result<IlinkQrStatus> ilink_get_qrcode_status(const http::HttpClient& client, std::string_view qrcode);

// The personal WeChat channel's two QR-code login operations in the form the channel actions take
// them, each on a client of its own: (qrcode, qr_url), and (status, bot token once logged in).
std::expected<std::pair<std::string, std::string>, std::string> fetch_personal_wechat_qr();
std::expected<std::pair<std::string, std::optional<std::string>>, std::string> poll_personal_wechat_qr(
    std::string_view qrcode);

}  // namespace zelt::remote
