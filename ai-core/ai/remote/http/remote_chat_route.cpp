#include "ai/remote/http/remote_chat_route.hpp"

#include <openssl/crypto.h>

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/attachments/attachments.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/remote/inbound_media.hpp"
#include "ai/remote/pool.hpp"
#include "ai/session/remote_runtime.hpp"
#include "base/hash.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::remote_http {

namespace {

using nlohmann::json;

using ChatWireAttachment = remote::HttpWireAttachment;

struct ChatRequest {
  std::string message;
  std::optional<std::string> source;
  std::vector<ChatWireAttachment> attachments;
  std::optional<std::string> message_id;
};

std::optional<std::string> string_member(const json& object, const char* name, bool& bad) {
  const auto found = object.find(name);
  if (found == object.end()) return std::nullopt;
  if (!found->is_string()) {
    bad = true;
    return std::nullopt;
  }
  return found->get<std::string>();
}

// The body as a request; anything that does not read stands for an empty request.
ChatRequest read_chat_request(std::string_view body) {
  const json parsed = json::parse(base::decode_utf8_lossy(body), nullptr, false);
  if (!parsed.is_object()) return {};
  bool bad = false;
  ChatRequest request;
  const std::optional<std::string> message = string_member(parsed, "message", bad);
  request.source = string_member(parsed, "source", bad);
  const std::optional<std::string> id = string_member(parsed, "message_id", bad);
  const std::optional<std::string> key = string_member(parsed, "idempotency_key", bad);
  if (bad || !message || (id && key)) return {};
  request.message = *message;
  request.message_id = id ? id : key;
  if (const auto list = parsed.find("attachments"); list != parsed.end() && !list->is_null()) {
    if (!list->is_array()) return {};
    for (const json& entry : *list) {
      if (!entry.is_object()) return {};
      const auto kind = string_member(entry, "kind", bad);
      const auto mime = string_member(entry, "mime", bad);
      const auto data = string_member(entry, "data", bad);
      if (bad || !kind || !mime || !data) return {};
      request.attachments.push_back({*kind, *mime, *data});
    }
  }
  return request;
}

bool same_secret(std::string_view a, std::string_view b) {
  // Digests of equal length, so the comparison takes the same time whatever the texts.
  const std::string da = base::sha256_hex_full(a);
  const std::string db = base::sha256_hex_full(b);
  return CRYPTO_memcmp(da.data(), db.data(), da.size()) == 0 && a.size() == b.size();
}

}  // namespace

std::string chat_source_key(std::string_view source, std::string_view api_token) {
  if (!api_token.empty() && same_secret(source, api_token))
    return "http:token-" + base::sha256_hex_full(source).substr(0, 16);
  return std::string(source);
}

void answer_chat_request(const RemoteRequest& request, RemoteStream& stream, const RemoteReplyWaits& waits) {
  const std::shared_ptr<session::RemoteRuntime> runtime = session::remote_runtime();
  if (const Result<void> budget = session::check_remote_rate_limit(*runtime, request.peer_address); !budget) {
    stream.write_all(bare_text_reply("HTTP/1.1 429 Too Many Requests", budget.error().message));
    return;
  }
  if (request.announced_length > kChatBodyLimit) {
    stream.write_all(bare_text_reply("HTTP/1.1 413 Payload Too Large",
                                     "body too large (max " + std::to_string(kChatBodyLimit) + " bytes)"));
    return;
  }
  if (request.body.size() < request.announced_length) {
    stream.write_all(bare_text_reply("HTTP/1.1 400 Bad Request", "incomplete body"));
    return;
  }
  const ChatRequest chat = read_chat_request(remote_request_body(request, kChatBodyLimit));
  const std::string token = session::runtime_api_token(*runtime);
  const bool token_ok = token.empty() ? is_loopback_listen_network(request.peer_address)
                                      : chat.source && same_secret(*chat.source, token);
  if (!token_ok) {
    stream.write_all(bare_text_reply("HTTP/1.1 403 Forbidden", "invalid token"));
    return;
  }
  if (chat.message.size() > kChatMessageLimit) {
    stream.write_all(bare_text_reply("HTTP/1.1 413 Payload Too Large",
                                     "message too long (max " + std::to_string(kChatMessageLimit) + " bytes)"));
    return;
  }
  if (base::trim_unicode_space(chat.message).empty() && chat.attachments.empty()) {
    stream.write_all(bare_text_reply("HTTP/1.1 400 Bad Request", "message required"));
    return;
  }
  const std::string source = chat.source ? chat_source_key(*chat.source, token) : "http:" + request.peer_address;

  const std::vector<attachments::MessageAttachment> images = remote::collect_http_image_attachments(chat.attachments);

  const config::AiConfig config = config_store::current_ai_config();
  std::string reply;
  if (std::optional<std::string> command = remote::answer_remote_command(base::trim_unicode_space(chat.message))) {
    reply = std::move(*command);
  } else {
    const session::ReplyChannel receiver = hand_off_remote_inbound(source, chat.message, images, chat.message_id);
    reply = await_remote_reply(config, source, chat.message, images, chat.message_id, receiver, waits);
  }
  stream.write_all(json_charset_reply(json{{"reply", reply}}.dump(-1, ' ', false, json::error_handler_t::replace)));
}

RemoteRoute chat_route(const RemoteReplyWaits& waits) {
  return RemoteRoute{"POST", "/chat", RemoteMatch::Exact,
                     [waits](const RemoteRequest& request, RemoteStream& stream) {
                       answer_chat_request(request, stream, waits);
                     },
                     kChatBodyLimit, true};
}

}  // namespace zelt::remote_http
