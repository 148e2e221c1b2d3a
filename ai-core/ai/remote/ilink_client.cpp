#include "ai/remote/ilink_client.hpp"

#include <nlohmann/json.hpp>

#include "ai/remote/bots/platform_json.hpp"
#include "ai/remote/chat_send.hpp"
#include "ai/remote/platform_endpoints.hpp"
#include "ai/remote/remote_cursors.hpp"
#include "ai/secret_guard/binary_text.hpp"
#include "base/http/http_client.hpp"
#include "base/utf8.hpp"

namespace zelt::remote {
namespace {

using nlohmann::json;

constexpr std::string_view kChannelVersion = "1.0.0";
constexpr std::string_view kClientIdPrefix = "zelt-agent-";

json base_info() { return json{{"channel_version", kChannelVersion}}; }

// The headers of the poll and the send; the UIN is made afresh for every request.
http::Headers bot_headers(std::string_view bot_token) {
  return {{"AuthorizationType", "ilink_bot_token"},
          {"Authorization", "Bearer " + std::string(bot_token)},
          {"X-WECHAT-UIN", make_wechat_uin(std::chrono::system_clock::now())}};
}

// A reply member that is an integer within 64 bits.
std::optional<std::int64_t> integer_member(const json& reply, std::string_view key) {
  const json* value = platform_member(reply, key);
  if (!value || !value->is_number_integer()) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  return value->get<std::int64_t>();
}

std::string errmsg_of(const json& reply) {
  const json* message = platform_member(reply, "errmsg");
  return message && message->is_string() ? message->get<std::string>() : std::string("未知错误");
}

// The body as JSON, or "解析失败: {error}".
Result<json> parsed_body(const std::string& body) {
  try {
    return json::parse(body);
  } catch (const json::exception& e) {
    return fail(std::string("解析失败: ") + e.what());
  }
}

// The GET of a QR-code call: `failed` prefixes a transport failure; a status outside 2xx fails
// before the body is looked at; then the body's JSON and the gateway's error rule.
Result<json> qr_get(const http::HttpClient& client, std::string path, http::Headers headers,
                    std::chrono::milliseconds timeout, std::string_view failed) {
  http::HttpRequest request;
  request.method = http::Method::Get;
  request.url = ilink_address(path);
  request.headers = std::move(headers);
  request.timeout = timeout;
  const auto response = client.send(request);
  if (!response) return fail(std::string(failed) + response.error().full_text());
  if (!response->is_success()) return fail("HTTP " + http::status_text(response->status));
  json reply = ZELT_TRY(parsed_body(response->body));
  if (auto error = ilink_error_text(reply)) return fail(std::move(*error));
  return reply;
}

// The first text found under `keys`: a non-blank text (trimmed) or a number (its decimal form).
std::optional<std::string> message_id_of(const json& element) {
  for (const std::string_view key : {"msg_id", "message_id", "msgid", "id", "client_id", "client_msg_id"}) {
    const json* value = platform_member(element, key);
    if (!value) continue;
    if (value->is_string()) {
      const std::string_view trimmed = base::trim_unicode_space(value->get_ref<const std::string&>());
      if (!trimmed.empty()) return std::string(trimmed);
    } else if (value->is_number()) {
      return value->dump();
    }
  }
  return std::nullopt;
}

std::optional<std::int64_t> timestamp_of(const json& element) {
  for (const std::string_view key :
       {"create_time_ms", "create_time", "timestamp", "msg_time", "send_time", "createTime", "msgTime"})
    if (const json* value = platform_member(element, key))
      if (auto seconds = unix_seconds_from_json(*value)) return seconds;
  return std::nullopt;
}

std::string text_of(const json& element) {
  if (const json* items = platform_member(element, "item_list"); items && items->is_array()) {
    for (const json& item : *items) {
      const json* text_item = platform_member(item, "text_item");
      const std::string text = text_item ? platform_text(*text_item, "text") : std::string();
      if (!text.empty()) return text;
    }
  }
  return platform_text(element, "text");
}

}  // namespace

std::string ilink_address(std::string_view path) {
  return platform_endpoint(PlatformEndpoint::IlinkApi) + std::string(kIlinkPathPrefix) + std::string(path);
}

std::string make_wechat_uin(base::WallTime now) {
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  const long long sub_second = nanos < 0 ? 0 : nanos % 1'000'000'000;
  return secret_guard::base64_encode(std::to_string(sub_second));
}

std::optional<std::string> ilink_error_text(const json& reply) {
  const auto ret = integer_member(reply, "ret");
  if (!ret || *ret == 0) return std::nullopt;
  if (*ret == -14) return std::string(kIlinkLoginExpired);
  return "iLink 错误 (ret=" + std::to_string(*ret) + "): " + errmsg_of(reply);
}

std::vector<IlinkMessage> parse_ilink_updates(const json& reply) {
  const json* list = platform_member(reply, "msgs");
  if (!list) list = platform_member(reply, "messages");
  if (!list || !list->is_array()) return {};
  std::vector<IlinkMessage> messages;
  for (const json& element : *list) {
    if (integer_member(element, "message_type") == 2) continue;
    IlinkMessage message;
    message.from_user_id = platform_member(element, "from_user_id") ? platform_text(element, "from_user_id")
                                                                      : platform_text(element, "from_user");
    message.context_token = platform_text(element, "context_token");
    message.text = text_of(element);
    if (message.text.empty() || message.from_user_id.empty()) continue;
    if (auto id = message_id_of(element)) message.dedupe_key = message.from_user_id + ":" + *id;
    if (auto seconds = timestamp_of(element)) {
      message.has_timestamp = true;
      message.timestamp = *seconds;
    }
    messages.push_back(std::move(message));
  }
  return messages;
}

Result<IlinkUpdates> read_ilink_poll_reply(const std::string& body) {
  const json reply = ZELT_TRY(parsed_body(body));
  if (auto error = ilink_error_text(reply)) return fail(std::move(*error));
  return IlinkUpdates{platform_text(reply, "get_updates_buf"), parse_ilink_updates(reply)};
}

Result<IlinkUpdates> ilink_get_updates(const http::HttpClient& client, std::string_view bot_token,
                                       std::string_view cursor) {
  const json body = {{"base_info", base_info()}, {"get_updates_buf", std::string(cursor)}};
  const auto response =
      post_json_body(client, ilink_address("/getupdates"), body, kIlinkPollTimeout, bot_headers(bot_token));
  if (!response) return fail("长轮询失败: " + response.error().full_text());
  return read_ilink_poll_reply(response->body);
}

Result<void> ilink_send_text(const http::HttpClient& client, std::string_view bot_token,
                             std::string_view context_token, std::string_view to_user_id, std::string_view text) {
  const json message = {
      {"from_user_id", ""},
      {"to_user_id", std::string(to_user_id)},
      {"client_id", std::string(kClientIdPrefix) + std::to_string(base::unix_time_millis())},
      {"message_type", 2},
      {"message_state", 2},
      {"context_token", std::string(context_token)},
      {"item_list", json::array({{{"type", 1}, {"text_item", {{"text", std::string(text)}}}}})}};
  const auto response = post_json_body(client, ilink_address("/sendmessage"),
                                       json{{"msg", message}, {"base_info", base_info()}}, kIlinkSendTimeout,
                                       bot_headers(bot_token));
  if (!response) return fail("发送失败: " + response.error().full_text());
  const json reply = ZELT_TRY(parsed_body(response->body));
  if (auto error = ilink_error_text(reply)) return fail(std::move(*error));
  if (const auto errcode = integer_member(reply, "errcode"); errcode && *errcode != 0)
    return fail("发送错误: " + errmsg_of(reply) + " (errcode=" + std::to_string(*errcode) + ")");
  return {};
}

Result<IlinkQrCode> ilink_get_bot_qrcode(const http::HttpClient& client) {
  const json reply = ZELT_TRY(qr_get(client, "/get_bot_qrcode?bot_type=3", {}, kIlinkQrCodeTimeout, "请求二维码失败: "));
  const json* qrcode = platform_member(reply, "qrcode");
  if (!qrcode || !qrcode->is_string()) return fail("qrcode 字段缺失");
  // A present image content wins even when it is not a text (the image is then empty).
  const std::string_view image_key = platform_member(reply, "qrcode_img_content") ? "qrcode_img_content" : "qrcode_url";
  return IlinkQrCode{qrcode->get<std::string>(), platform_text(reply, image_key)};
}

Result<IlinkQrStatus> ilink_get_qrcode_status(const http::HttpClient& client, std::string_view qrcode) {
  const json reply = ZELT_TRY(qr_get(client, "/get_qrcode_status?qrcode=" + std::string(qrcode),
                                     {{"iLink-App-ClientVersion", "1"}}, kIlinkQrStatusTimeout, "查询状态失败: "));
  const json* status = platform_member(reply, "status");
  if (!status || !status->is_string()) return fail("status 字段缺失");
  const json* token = platform_member(reply, "bot_token");
  return IlinkQrStatus{status->get<std::string>(),
                       token && token->is_string() ? std::optional<std::string>(token->get<std::string>()) : std::nullopt};
}

std::expected<std::pair<std::string, std::string>, std::string> fetch_personal_wechat_qr() {
  const http::HttpClient client;
  auto code = ilink_get_bot_qrcode(client);
  if (!code) return std::unexpected(std::move(code.error().message));
  return std::pair{std::move(code->qrcode), std::move(code->image)};
}

std::expected<std::pair<std::string, std::optional<std::string>>, std::string> poll_personal_wechat_qr(
    std::string_view qrcode) {
  const http::HttpClient client;
  auto state = ilink_get_qrcode_status(client, qrcode);
  if (!state) return std::unexpected(std::move(state.error().message));
  return std::pair{std::move(state->status), std::move(state->bot_token)};
}

}  // namespace zelt::remote
