#include "ai/remote/http/platform_callbacks.hpp"

#include <functional>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "ai/config_store/config_store.hpp"
#include "ai/remote/callback_checks.hpp"
#include "ai/remote/http/remote_inbound_queue.hpp"
#include "ai/remote/platform_replies.hpp"
#include "ai/remote/remote_cursors.hpp"
#include "ai/remote/wechat.hpp"
#include "ai/remote/wecom_callback.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::remote_http {
namespace {

using nlohmann::json;

const std::string kTextOk = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nOK";
const std::string kEmpty200 = "HTTP/1.1 200 OK\r\n\r\n";
const std::string kSizeRefusal = "HTTP/1.1 400 Bad Request\r\n\r\n";
const std::string kPlainRefusal = "HTTP/1.1 403 Forbidden\r\n\r\n";

json parse_or_discarded(std::string_view text) { return json::parse(text, nullptr, false); }

// A string member (empty when missing or of another type).
std::string text_at(const json& value, std::initializer_list<std::string_view> path) {
  const json* at = &value;
  for (const std::string_view name : path) {
    if (!at->is_object()) return {};
    const auto it = at->find(name);
    if (it == at->end()) return {};
    at = &*it;
  }
  return at->is_string() ? at->get<std::string>() : std::string();
}

std::optional<std::string> prefixed_id(const json* value, std::string_view prefix) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return std::string(prefix) + value->get<std::string>();
}

std::string challenge_reply(const json& challenge) {
  return json_reply("HTTP/1.1 200 OK", json{{"challenge", challenge}}.dump());
}

std::string refusal_reply(std::string_view message) {
  return json_reply("HTTP/1.1 403 Forbidden", json{{"error", message}, {"ok", false}}.dump());
}

// Whether the origin check refused the request; a refusal is logged and answered with its message.
bool refused(std::string_view platform, const Result<void>& checked, RemoteStream& stream) {
  if (checked) return false;
  log::warn(platform, "回调拒绝: " + checked.error().message);
  stream.write_all(refusal_reply(checked.error().message));
  return true;
}

// The body of a size-checked route, decoded; nothing (and the size refusal sent) when its length
// lies outside 1 to the limit.
std::optional<std::string> checked_body(const RemoteRequest& request, RemoteStream& stream) {
  if (request.oversized || request.announced_length < 1 || request.announced_length > kCallbackBodyLimit) {
    stream.write_all(kSizeRefusal);
    return std::nullopt;
  }
  return base::decode_utf8_lossy(remote_request_body(request, kCallbackBodyLimit));
}

// Whether the platform delivered this message before: a signed request sent again (within its
// signature window it still verifies) or the platform's own re-delivery. The id is recorded in the
// seen-message record, shared with the pollers, on its first delivery; a repeat is logged and
// acknowledged by the caller without a turn. A message without an id is always taken.
bool delivered_before(std::string_view platform, const std::optional<std::string>& message_id) {
  if (!message_id || !remote::mark_callback_message_seen(platform, *message_id)) return false;
  log::info(platform, "重复的回调消息，已忽略: " + *message_id);
  return true;
}

// Queues the message with a new reply channel and starts `worker` on that channel. A worker that
// cannot be started leaves the message to the queue, whose waiter is gone: its reply is dropped.
void queue_with_reply_worker(std::string source, std::string text, std::optional<std::string> message_id,
                             std::function<void(session::ReplyChannel)> worker) {
  session::ReplyChannel channel = hand_off_remote_inbound(source, text, {}, std::move(message_id));
  try {
    std::thread([channel, worker = std::move(worker)] { worker(channel); }).detach();
  } catch (const std::system_error& error) {
    channel->close();
    log::warn("remote.http", std::string("回复线程启动失败: ") + error.what());
  }
}

void answer_wecom_url_check(const RemoteRequest& request, RemoteStream& stream) {
  const std::string_view target = request.target;
  const auto echo = remote::wecom_verified_echo(
      config_store::current_ai_config().remote, remote::query_param(target, "msg_signature"),
      remote::query_param(target, "timestamp"), remote::query_param(target, "nonce"),
      remote::query_param(target, "echostr"), remote::wecom_decrypt_ciphertext);
  if (!echo) {
    stream.write_all(bare_text_reply("HTTP/1.1 400 Bad Request", "verify failed"));
    return;
  }
  // The echo is WeCom's text reflected on this origin: never to be read as a page.
  stream.write_all("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-Content-Type-Options: nosniff\r\nContent-Length: " +
                   std::to_string(echo->size()) + "\r\n\r\n" + *echo);
}

void answer_wecom_message(const RemoteRequest& request, RemoteStream& stream) {
  const auto body = checked_body(request, stream);
  if (!body) return;
  remote::handle_wecom_callback(*body, request.target);
  stream.write_all("HTTP/1.1 200 OK\r\n\r\nsuccess");
}

void answer_whatsapp_subscription(const RemoteRequest& request, RemoteStream& stream) {
  const auto mode = remote::query_param(request.target, "hub.mode");
  const auto offered = remote::query_param(request.target, "hub.verify_token");
  const auto challenge = remote::query_param(request.target, "hub.challenge");
  const std::string token = remote::whatsapp_verify_token_of_config();
  if (mode && offered && challenge && *mode == "subscribe" && !token.empty() && remote::same_bytes(*offered, token)) {
    stream.write_all(plain_text_reply(*challenge));
    return;
  }
  stream.write_all(kPlainRefusal);
}

void answer_whatsapp(const RemoteRequest& request, RemoteStream& stream) {
  const auto body = checked_body(request, stream);
  if (!body) return;
  if (refused("whatsapp", remote::verify_whatsapp_signature(request.header_block, *body), stream)) return;
  const json parsed = parse_or_discarded(*body);
  const std::string api_token(
      base::trim_unicode_space(config_store::current_ai_config().remote.whatsapp_api_token));
  if (parsed.is_object() && parsed.contains("entry") && parsed["entry"].is_array()) {
    for (const json& entry : parsed["entry"]) {
      if (!entry.is_object() || !entry.contains("changes") || !entry["changes"].is_array()) continue;
      for (const json& change : entry["changes"]) {
        if (!change.is_object() || !change.contains("value")) continue;
        const json& value = change["value"];
        const std::string phone = text_at(value, {"metadata", "phone_number_id"});
        if (!value.is_object() || !value.contains("messages") || !value["messages"].is_array()) continue;
        for (const json& message : value["messages"]) {
          const std::string text = text_at(message, {"text", "body"});
          const std::string from = text_at(message, {"from"});
          if (text.empty() || from.empty() || phone.empty()) continue;
          const auto found = message.find("id");
          auto id = prefixed_id(found != message.end() ? &*found : nullptr, "msg:");
          if (delivered_before("whatsapp", id)) continue;
          queue_with_reply_worker("whatsapp:" + from, text, std::move(id),
                                  [phone, api_token, from](session::ReplyChannel channel) {
                                    remote::whatsapp_reply_worker(std::move(channel), phone, api_token, from);
                                  });
        }
      }
    }
  }
  stream.write_all(kTextOk);
}

void answer_lark(const RemoteRequest& request, RemoteStream& stream) {
  const auto body = checked_body(request, stream);
  if (!body) return;
  const json parsed = parse_or_discarded(*body);
  if (parsed.is_discarded()) {
    stream.write_all(kTextOk);
    return;
  }
  if (!remote::verify_lark_token(*body)) {
    stream.write_all(kPlainRefusal);
    return;
  }
  if (parsed.is_object())
    if (const auto it = parsed.find("challenge"); it != parsed.end() && it->is_string()) {
      stream.write_all(challenge_reply(*it));
      return;
    }
  const auto message = lark_message_text(*body);
  if (!message) {
    stream.write_all(kTextOk);
    return;
  }
  std::optional<std::string> id;
  for (const char* pointer : {"/header/event_id", "/event/header/event_id", "/event_id"}) {
    const json::json_pointer at(pointer);
    if (!parsed.contains(at)) continue;
    id = prefixed_id(&parsed.at(at), "event:");
    break;
  }
  if (delivered_before("lark", id)) {
    stream.write_all(kTextOk);
    return;
  }
  const config::RemoteSettings remote = config_store::current_ai_config().remote;
  queue_with_reply_worker("lark:" + message->first, message->second, std::move(id),
                          [app_id = remote.lark_app_id, secret = remote.lark_app_secret,
                           chat = message->first](session::ReplyChannel channel) {
                            remote::reply_lark_event_later(std::move(channel), app_id, secret, chat);
                          });
  stream.write_all(kTextOk);
}

void answer_slack(const RemoteRequest& request, RemoteStream& stream) {
  const auto body = checked_body(request, stream);
  if (!body) return;
  if (refused("slack", remote::verify_slack_signature(request.header_block, *body), stream)) return;
  // Slack delivers an event again when it thinks the first answer was too slow or lost; the first
  // delivery was taken (or its record stands), so a retry only needs its acknowledgement.
  if (const auto retry = remote::find_header(request.header_block, "x-slack-retry-num")) {
    log::info("slack", "Slack 重试投递（X-Slack-Retry-Num=" + *retry + "），已确认，不再处理");
    stream.write_all(kTextOk);
    return;
  }
  const json parsed = parse_or_discarded(*body);
  if (!parsed.is_object()) {
    stream.write_all(kTextOk);
    return;
  }
  if (const auto it = parsed.find("challenge"); it != parsed.end() && it->is_string()) {
    stream.write_all(challenge_reply(*it));
    return;
  }
  if (const auto event = parsed.find("event"); event != parsed.end()) {
    const std::string text = text_at(*event, {"text"});
    const std::string channel = text_at(*event, {"channel"});
    const bool from_bot = event->is_object() && event->contains("bot_id") && (*event)["bot_id"].is_string();
    if (!text.empty() && !channel.empty() && !from_bot) {
      const auto found = parsed.find("event_id");
      auto id = prefixed_id(found != parsed.end() ? &*found : nullptr, "event:");
      if (delivered_before("slack", id)) {
        stream.write_all(kTextOk);
        return;
      }
      queue_with_reply_worker(
          "slack:" + channel, text, std::move(id),
          [token = std::string(base::trim_unicode_space(config_store::current_ai_config().remote.slack_bot_token)),
           channel](session::ReplyChannel reply) {
            remote::reply_slack_event_later(std::move(reply), token, channel);
          });
    }
  }
  stream.write_all(kTextOk);
}

void answer_discord(const RemoteRequest& request, RemoteStream& stream) {
  const std::string body = base::decode_utf8_lossy(remote_request_body(request, kCallbackBodyLimit));
  if (!remote::verify_discord_interaction(request.header_block, body)) {
    stream.write_all("HTTP/1.1 401 Unauthorized\r\n\r\n");
    return;
  }
  const json parsed = parse_or_discarded(body);
  const json* type = parsed.is_object() && parsed.contains("type") ? &parsed["type"] : nullptr;
  if (type == nullptr || !type->is_number_integer()) {
    stream.write_all(kEmpty200);
    return;
  }
  if (type->get<std::int64_t>() == 1) {
    stream.write_all(json_reply("HTTP/1.1 200 OK", R"({"type":1})"));
    return;
  }
  const std::string name = text_at(parsed, {"data", "name"});
  if (type->get<std::int64_t>() != 2 || (name != "ai" && name != "chat")) {
    stream.write_all(kEmpty200);
    return;
  }
  std::string text;
  if (const json* options = parsed.contains("data") && parsed["data"].is_object() && parsed["data"].contains("options")
                                ? &parsed["data"]["options"]
                                : nullptr;
      options != nullptr && options->is_array() && !options->empty())
    text = text_at((*options)[0], {"value"});
  if (text.empty()) {
    stream.write_all(kEmpty200);
    return;
  }
  // Discord gives an interaction three seconds: the deferral goes out before anything else.
  stream.write_all(json_reply("HTTP/1.1 200 OK", R"({"type":5})"));
  stream.flush();
  const auto found = parsed.find("id");
  auto id = prefixed_id(found != parsed.end() ? &*found : nullptr, "interaction:");
  // A repeated interaction got the same deferral; the first delivery's worker follows it up.
  if (delivered_before("discord", id)) return;
  queue_with_reply_worker("discord:" + text_at(parsed, {"channel_id"}), text, std::move(id),
                          [handle = discord_interaction_reply_handle(body)](session::ReplyChannel channel) {
                            remote::reply_discord_interaction_later(
                                std::move(channel), handle ? std::optional(handle->first) : std::nullopt,
                                handle ? std::optional(handle->second) : std::nullopt);
                          });
}

void answer_dingtalk(const RemoteRequest& request, RemoteStream& stream) {
  const auto body = checked_body(request, stream);
  if (!body) return;
  if (refused("dingtalk", remote::verify_dingtalk_signature(*body), stream)) return;
  const json parsed = parse_or_discarded(*body);
  const std::string text = text_at(parsed, {"text", "content"});
  const std::string sender = text_at(parsed, {"senderId"});
  if (!text.empty() && !sender.empty()) {
    const auto found = parsed.find("msgId");
    auto id = prefixed_id(found != parsed.end() ? &*found : nullptr, "msg:");
    if (!delivered_before("dingtalk", id))
      queue_with_reply_worker("dingtalk:" + sender, text, std::move(id),
                              [address = text_at(parsed, {"sessionWebhook"})](session::ReplyChannel channel) {
                                remote::dingtalk_reply_worker(std::move(channel), address);
                              });
  }
  stream.write_all(kTextOk);
}

RemoteRoute callback_row(std::string method, std::string literal, RemoteMatch match,
                         void (*answer)(const RemoteRequest&, RemoteStream&)) {
  RemoteRoute row{std::move(method), std::move(literal), match, answer};
  row.body_cap = kCallbackBodyLimit;
  row.checks_body_itself = true;
  return row;
}

}  // namespace

std::string strip_lark_mentions(std::string_view text) {
  std::string out;
  const auto name_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '@' && i + 1 < text.size() && text[i + 1] == '_') {
      std::size_t end = i + 1;
      while (end < text.size() && name_char(text[end])) ++end;
      i = end - 1;
      continue;
    }
    out += text[i];
  }
  return std::string(base::trim_unicode_space(out));
}

std::optional<std::pair<std::string, std::string>> lark_message_text(std::string_view body_json) {
  const json parsed = parse_or_discarded(body_json);
  const std::string chat(base::trim_unicode_space(text_at(parsed, {"event", "message", "chat_id"})));
  if (chat.empty()) return std::nullopt;
  const json* message = &parsed.at("event").at("message");
  if (const auto type = message->find("message_type"); type != message->end() && type->is_string() &&
                                                       type->get<std::string>() != "text")
    return std::nullopt;
  const auto content = message->find("content");
  if (content == message->end() || !content->is_string()) return std::nullopt;
  const std::string raw = content->get<std::string>();
  const json inner = parse_or_discarded(raw);
  const auto inner_text = inner.is_object() ? inner.find("text") : inner.end();
  std::string text = strip_lark_mentions(inner.is_object() && inner_text != inner.end() && inner_text->is_string()
                                             ? inner_text->get<std::string>()
                                             : raw);
  if (text.empty()) return std::nullopt;
  return std::pair{chat, std::move(text)};
}

std::optional<std::pair<std::string, std::string>> discord_interaction_reply_handle(std::string_view body_json) {
  const json parsed = parse_or_discarded(body_json);
  const std::string application(base::trim_unicode_space(text_at(parsed, {"application_id"})));
  const std::string token(base::trim_unicode_space(text_at(parsed, {"token"})));
  if (application.empty() || token.empty()) return std::nullopt;
  return std::pair{application, token};
}

std::vector<RemoteRoute> platform_callback_routes() {
  return {
      callback_row("GET", "/wechat", RemoteMatch::Prefix, answer_wecom_url_check),
      callback_row("POST", "/wechat", RemoteMatch::Exact, answer_wecom_message),
      callback_row("GET", "/webhook/whatsapp", RemoteMatch::Prefix, answer_whatsapp_subscription),
      callback_row("POST", "/webhook/whatsapp", RemoteMatch::Exact, answer_whatsapp),
      callback_row("POST", "/webhook/lark", RemoteMatch::Exact, answer_lark),
      callback_row("POST", "/webhook/slack", RemoteMatch::Exact, answer_slack),
      callback_row("POST", "/webhook/dingtalk", RemoteMatch::Exact, answer_dingtalk),
      // Discord's body is cut at the limit rather than refused.
      callback_row("POST", "/webhook/discord", RemoteMatch::Exact, answer_discord),
  };
}

}  // namespace zelt::remote_http
