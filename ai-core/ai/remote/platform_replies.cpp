#include "ai/remote/platform_replies.hpp"

#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "ai/config_store/config_store.hpp"
#include "ai/remote/callback_checks.hpp"
#include "ai/remote/chat_send.hpp"
#include "ai/remote/md_adapt.hpp"
#include "ai/remote/platform_endpoints.hpp"
#include "ai/web/fetch_checked.hpp"
#include "base/http/http_client.hpp"
#include "base/http/http_message.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::remote {
namespace {

using nlohmann::json;

constexpr auto kPlatformTimeout = std::chrono::seconds(10);

const http::HttpClient& platform_client() {
  static const http::HttpClient client;
  return client;
}

http::HttpRequest json_post(std::string url, const json& body) {
  http::HttpRequest request;
  request.method = http::Method::Post;
  request.url = std::move(url);
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = body.dump();
  request.timeout = kPlatformTimeout;
  return request;
}

// The reply's "msg" when it is a text, else the fixed stand-in.
std::string lark_msg(const json& reply) {
  if (reply.is_object())
    if (const auto it = reply.find("msg"); it != reply.end() && it->is_string()) return it->get<std::string>();
  return "未知错误";
}

struct LarkCachedToken {
  std::string token;
  std::chrono::steady_clock::time_point fetched;
};

std::mutex lark_token_mu;
std::optional<LarkCachedToken> lark_token_cache;  // guarded by lark_token_mu

}  // namespace

Result<std::string> fetch_lark_tenant_token(std::string_view app_id, std::string_view app_secret) {
  const std::string id = base::trimmed_unicode_space(app_id);
  const std::string secret = base::trimmed_unicode_space(app_secret);
  if (id.empty() || secret.empty()) return std::unexpected(Error("未配置 lark_app_id / lark_app_secret"));
  {
    const std::lock_guard lock(lark_token_mu);
    if (lark_token_cache &&
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - lark_token_cache->fetched) <=
            kLarkTokenLifetime)
      return lark_token_cache->token;
  }
  const auto response =
      platform_client().send(json_post(platform_endpoint(PlatformEndpoint::LarkApi) +
                                           "/open-apis/auth/v3/tenant_access_token/internal",
                                       json{{"app_id", id}, {"app_secret", secret}}));
  if (!response)
    return std::unexpected(Error("获取 tenant_access_token 失败: " + response.error().full_text()));
  json reply;
  try {
    reply = json::parse(response->body);
  } catch (const json::exception& error) {
    return std::unexpected(Error(std::string("tenant_access_token 响应不是 JSON: ") + error.what()));
  }
  if (reply.is_object())
    if (const auto it = reply.find("tenant_access_token"); it != reply.end() && it->is_string()) {
      std::string token = it->get<std::string>();
      const std::lock_guard lock(lark_token_mu);
      lark_token_cache = LarkCachedToken{token, std::chrono::steady_clock::now()};
      return token;
    }
  return std::unexpected(Error("tenant_access_token 缺失: " + lark_msg(reply)));
}

void clear_lark_token_cache_for_tests() {
  const std::lock_guard lock(lark_token_mu);
  lark_token_cache.reset();
}

Result<void> send_lark_text(std::string_view app_id, std::string_view app_secret, std::string_view chat_id,
                            std::string_view text) {
  const std::string chat = base::trimmed_unicode_space(chat_id);
  if (chat.empty()) return std::unexpected(Error("缺少 chat_id，无法回复"));
  const auto token = fetch_lark_tenant_token(app_id, app_secret);
  if (!token) return std::unexpected(token.error());
  http::HttpRequest request = json_post(
      platform_endpoint(PlatformEndpoint::LarkApi) + "/open-apis/im/v1/messages?receive_id_type=chat_id",
      json{{"receive_id", chat}, {"msg_type", "text"}, {"content", json{{"text", std::string(text)}}.dump()}});
  request.headers.push_back({"Authorization", "Bearer " + *token});
  const auto response = platform_client().send(request);
  if (!response) return std::unexpected(Error("发送飞书消息失败: " + response.error().full_text()));
  const json reply = json::parse(response->body, nullptr, false);
  if (reply.is_object())
    if (const auto it = reply.find("code"); it != reply.end() && it->is_number_integer() && it->get<std::int64_t>() == 0)
      return {};
  return std::unexpected(Error("飞书 API 返回错误: " + lark_msg(reply.is_discarded() ? json() : reply)));
}

std::optional<std::string> wait_for_platform_reply(const session::ReplyChannel& receiver,
                                                   std::chrono::milliseconds wait) {
  if (!receiver) return std::nullopt;
  auto reply = receiver->receive_for(wait);
  receiver->close();
  if (!reply) return std::nullopt;
  return std::move(*reply);
}

void reply_discord_interaction_later(session::ReplyChannel receiver, std::optional<std::string> application_id,
                                     std::optional<std::string> interaction_token, std::chrono::milliseconds wait) {
  if (!application_id || !interaction_token) {
    if (receiver) receiver->close();
    log::warn("discord", "交互负载里没有 application_id / token，无法回填延迟响应");
    return;
  }
  const auto reply = wait_for_platform_reply(receiver, wait);
  if (!reply) return;
  const std::string webhook = platform_endpoint(PlatformEndpoint::DiscordApi) + "/api/v10/webhooks/" +
                              *application_id + "/" + *interaction_token;
  // Discord refuses a longer message: the first piece replaces the deferred answer and the others
  // follow it as the interaction's follow-up messages, stopping at the first that fails.
  const auto pieces = split_text_chunks(adapt_markdown(*reply, MarkdownTarget::PlainText), kDiscordMessageChars);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    http::HttpRequest request = json_post(i == 0 ? webhook + "/messages/@original" : webhook, json{{"content", pieces[i]}});
    if (i == 0) request.method = http::Method::Patch;
    const auto response = platform_client().send(request);
    if (!response) {
      log::warn("discord", "回复发送失败: " + response.error().full_text());
      return;
    }
    if (!response->is_success()) {
      log::warn("discord", "回复被拒绝: HTTP " + http::status_text(response->status));
      return;
    }
  }
}

void reply_slack_event_later(session::ReplyChannel receiver, std::string bot_token, std::string channel_id,
                             std::chrono::milliseconds wait) {
  const auto reply = wait_for_platform_reply(receiver, wait);
  // Without a bot token there is nobody to post as.
  if (!reply || base::trim_unicode_space(bot_token).empty()) return;
  (void)slack_post_message(platform_client(), bot_token, channel_id, adapt_markdown(*reply, MarkdownTarget::PlainText));
}

void reply_lark_event_later(session::ReplyChannel receiver, std::string app_id, std::string app_secret,
                            std::string chat_id, std::chrono::milliseconds wait) {
  const auto reply = wait_for_platform_reply(receiver, wait);
  if (!reply || base::trim_unicode_space(*reply).empty()) return;
  if (auto sent = send_lark_text(app_id, app_secret, chat_id, adapt_markdown(*reply, MarkdownTarget::PlainText)); !sent)
    log::warn("lark", "回复发送失败: " + sent.error().message);
}

void run_lark_token_refresher(std::string_view app_id, std::string_view app_secret,
                              const std::function<bool(std::chrono::seconds)>& pause) {
  do {
    if (auto token = fetch_lark_tenant_token(app_id, app_secret); !token)
      log::warn("lark", "飞书 token 刷新失败: " + token.error().message + "，30s 后重试");
  } while (pause(kLarkRefreshPause));
}

void whatsapp_reply_worker(session::ReplyChannel receiver, std::string phone_number_id, std::string api_token,
                           std::string recipient) {
  const auto reply = wait_for_platform_reply(receiver);
  if (!reply) return;
  http::HttpRequest request = json_post(
      platform_endpoint(PlatformEndpoint::WhatsappApi) + "/v21.0/" + phone_number_id + "/messages",
      json{{"messaging_product", "whatsapp"}, {"to", recipient}, {"type", "text"}, {"text", {{"body", *reply}}}});
  request.headers.push_back({"Authorization", "Bearer " + base::trimmed_unicode_space(api_token)});
  (void)platform_client().send(request);
}

void dingtalk_reply_worker(session::ReplyChannel receiver, std::string reply_address) {
  dingtalk_reply_worker(std::move(receiver), std::move(reply_address), web::web_fetch_client());
}

void dingtalk_reply_worker(session::ReplyChannel receiver, std::string reply_address, const http::HttpClient& client) {
  const auto reply = wait_for_platform_reply(receiver);
  if (!reply || reply_address.empty()) return;
  if (!is_dingtalk_reply_url(reply_address)) {
    log::warn("dingtalk", "拒绝向非钉钉域名回复（疑似 SSRF）: " + reply_address);
    return;
  }
  // The address came from the callback: it must also resolve to a public host, as a fetch must.
  web::FetchGuard guard;
  guard.allowlist = config_store::current_ai_config().web_search.fetch_ssrf_allowlist;
  const auto sent = web::fetch_checked(
      client,
      json_post(base::trimmed_unicode_space(reply_address), json{{"msgtype", "text"}, {"text", {{"content", *reply}}}}),
      guard);
  if (!sent && sent.error().kind == http::TransportErrorKind::Refused)
    log::warn("dingtalk", "拒绝向内部地址回复: " + sent.error().message);
}

void whatsapp_token_check_loop(std::string phone_number_id, std::string api_token) {
  while (true) {
    std::this_thread::sleep_for(std::chrono::seconds(30));
    http::HttpRequest request;
    request.url = platform_endpoint(PlatformEndpoint::WhatsappApi) + "/v21.0/" + phone_number_id;
    request.headers.push_back({"Authorization", "Bearer " + base::trimmed_unicode_space(api_token)});
    request.timeout = kPlatformTimeout;
    const auto response = platform_client().send(request);
    const json reply = response ? json::parse(response->body, nullptr, false) : json();
    if (reply.is_object() && reply.contains("id")) {
      log::info("whatsapp", "WhatsApp API 验证成功");
      std::this_thread::sleep_for(std::chrono::seconds(300));
    } else {
      log::warn("whatsapp", "WhatsApp token 无效，30s 后重试");
    }
  }
}

}  // namespace zelt::remote
