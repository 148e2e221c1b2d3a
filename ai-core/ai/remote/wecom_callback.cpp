#include "ai/remote/wecom_callback.hpp"

#include <thread>

#include "ai/config/ai_config.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/remote/callback_checks.hpp"
#include "ai/remote/chat_send.hpp"
#include "ai/remote/inbound.hpp"
#include "ai/remote/md_adapt.hpp"
#include "ai/remote/remote_cursors.hpp"
#include "ai/remote/wechat.hpp"
#include "ai/session/remote_runtime.hpp"
#include "base/thread_name.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::remote {
namespace {

constexpr std::string_view kLog = "wechat";

std::string element_or_query(std::string_view body, std::string_view target, std::string_view name) {
  if (auto text = xml_element_text(body, name); text && !text->empty()) return std::move(*text);
  return query_param(target, name).value_or("");
}

}  // namespace

std::optional<std::string> wecom_verified_echo(const config::RemoteSettings& settings,
                                               const std::optional<std::string>& msg_signature,
                                               const std::optional<std::string>& timestamp,
                                               const std::optional<std::string>& nonce,
                                               const std::optional<std::string>& echostr,
                                               const WecomEchoDecrypt& decrypt) {
  if (!msg_signature || !timestamp || !nonce || !echostr) return std::nullopt;
  const std::string& token = settings.wechat_callback_token;
  if (token.empty()) return std::nullopt;
  if (!same_bytes(*msg_signature, wecom_signature(token, *timestamp, *nonce, *echostr))) return std::nullopt;
  if (settings.wechat_encoding_aes_key.empty()) return *echostr;
  if (!decrypt) return std::nullopt;
  auto plain = decrypt(settings.wechat_encoding_aes_key, *echostr);
  if (!plain) return std::nullopt;
  return std::move(*plain);
}

void handle_wecom_callback(std::string_view body, std::string_view target) {
  const config::AiConfig config = config_store::current_ai_config();
  const std::string token(base::trim_unicode_space(config.remote.wechat_callback_token));
  if (token.empty()) {
    log::warn(kLog, "回调缺少 wechat_callback_token，已拒绝（请在设置里填写企业微信回调 Token 后再启用）");
    return;
  }
  const std::string signature = element_or_query(body, target, "msg_signature");
  const std::string timestamp = element_or_query(body, target, "timestamp");
  const std::string nonce = element_or_query(body, target, "nonce");
  const std::string encrypted = xml_element_text(body, "Encrypt").value_or("");
  if (signature.empty() || timestamp.empty() || nonce.empty() || encrypted.empty() ||
      !same_bytes(signature, wecom_signature(token, timestamp, nonce, encrypted))) {
    log::warn(kLog, "回调签名校验失败，丢弃消息");
    return;
  }
  // A signed callback replayed later is refused like the other platforms' stale signatures.
  const auto at = signed_decimal(timestamp);
  if (!at || outside_callback_window(*at, callback_clock_now())) {
    log::warn(kLog, "请求时间戳超出允许窗口（可能是重放）");
    return;
  }
  // The signature covers the Encrypt element only: without the AES key the plain Content and
  // FromUserName beside it could be anyone's, so such a message is not acted on.
  const std::string aes_key(base::trim_unicode_space(config.remote.wechat_encoding_aes_key));
  if (aes_key.empty()) {
    log::warn(kLog, "未配置 wechat_encoding_aes_key，明文回调内容未经签名，已丢弃");
    return;
  }
  auto message = wecom_decrypt_message(aes_key, body);
  if (!message) {
    log::warn(kLog, "解密消息失败: " + message.error().message);
    return;
  }
  const std::string content = xml_element_text(*message, "Content").value_or("");
  const std::string from = xml_element_text(*message, "FromUserName").value_or("");
  if (content.empty() || from.empty()) return;
  std::optional<std::string> key;
  if (const std::string id(base::trim_unicode_space(xml_element_text(*message, "MsgId").value_or("")));
      !id.empty()) {
    key = "msg:" + id;
    // WeCom retries a callback it saw no answer to; a replay within the window verifies too.
    if (mark_callback_message_seen(kLog, *key)) {
      log::info(kLog, "重复的回调消息，已忽略: " + *key);
      return;
    }
  }
  WecomReplyTarget reply_target{config.remote.wechat_corp_id, config.remote.wechat_agent_secret,
                                config.remote.wechat_agent_id, from};
  std::thread([config, source = "wechat:" + from, content, key, reply_target = std::move(reply_target)] {
    base::name_this_thread("zelt-wecom-msg");
    handle_wecom_message(config, source, content, key ? std::optional<std::string_view>(*key) : std::nullopt,
                         reply_target);
  }).detach();
}

void handle_wecom_message(const config::AiConfig& config, std::string_view source, std::string_view text,
                          std::optional<std::string_view> message_key, const WecomReplyTarget& target) {
  const std::string reply = handle_remote_inbound(session::remote_runtime(), config, source, text, {}, message_key);
  // An empty reply means the inbound handling has nothing to say.
  if (base::trim_unicode_space(reply).empty()) return;
  const std::string adapted = adapt_markdown(reply, MarkdownTarget::PlainText);
  const auto token = wecom_access_token(target.corp_id, target.agent_secret);
  if (!token) return;
  for (const std::string& chunk : split_text_chunks(adapted, kWecomChunkChars))
    (void)wecom_send_message(wecom_client(), *token, target.agent_id, target.user_id, chunk);
}

}  // namespace zelt::remote
