// The remote-access settings (the inbound HTTP listener, its address and access lists, TLS, the
// API token) and the settings of every chat channel. The record has no key of its own in
// `config.json`: its 54 keys stand flattened among the top-level keys, right after
// `openai_gateway`, and are all always written.
#pragma once

#include <cstdint>
#include <string>

#include "base/record/record.hpp"

namespace zelt::config {

// The member initialisers are the record default (default_remote_settings()), which the
// configuration built without a file holds: remote access off, but once it is switched on the plain
// HTTP listener on 127.0.0.1:9876 and Telegram (with pairing, to the agent "assistant") are on.
// A configuration file that lacks a key reads it with the same value except for `http_enabled` and
// `telegram_enabled`, which then read false. No key is optional: null is refused for every key.
//
// The address lists and the Discord channel ids are single texts, kept unsplit. The passwords,
// tokens, secrets and keys among the texts are secrets (config_secret_fields.hpp); the record holds
// them as the file holds them.
struct RemoteSettings {
  bool remote_enabled = false;
  // The desktop session is mirrored on the remote channels.
  bool remote_mirror_desktop_session = true;
  // The agent the remote channels talk to; empty for the default agent.
  std::string remote_channel_default_agent;
  // A web chat's reply names the conversation's title beside the agent's name.
  bool remote_web_reply_title = false;
  bool http_enabled = true;
  std::uint16_t remote_port = 9876;
  // The listening address.
  std::string listen_network = "127.0.0.1";
  // The password of the web administration.
  std::string admin_password;
  // Client addresses, separated by commas.
  std::string allowed_ips;
  std::string blocked_ips;
  bool https_enabled = false;
  std::string tls_cert_path;
  std::string tls_key_path;
  bool telegram_enabled = true;
  // Enterprise WeChat.
  bool wechat_enabled = false;
  std::string telegram_bot_token;
  std::string telegram_default_agent = "assistant";
  // Private Telegram chats need an approved pairing.
  bool telegram_dm_pairing = true;
  std::string wechat_corp_id;
  std::string wechat_agent_secret;
  std::int64_t wechat_agent_id = 0;
  std::string wechat_callback_token;
  std::string wechat_encoding_aes_key;
  bool personal_wechat_enabled = false;
  std::string personal_wechat_bot_token;
  bool discord_enabled = false;
  std::string discord_bot_token;
  std::string discord_channel_ids;
  bool slack_enabled = false;
  std::string slack_bot_token;
  std::string slack_signing_secret;
  bool lark_enabled = false;
  std::string lark_app_id;
  std::string lark_app_secret;
  bool dingtalk_enabled = false;
  std::string dingtalk_webhook_token;
  // The DingTalk signing secret.
  std::string dingtalk_secret;
  bool whatsapp_enabled = false;
  std::string whatsapp_phone_number_id;
  std::string whatsapp_api_token;
  // The Meta app secret that signs WhatsApp callbacks and the token of the subscription
  // handshake; each empty falls back to `whatsapp_api_token`, as files of earlier versions had it.
  std::string whatsapp_app_secret;
  std::string whatsapp_verify_token;
  // The Lark app's event verification token.
  std::string lark_verification_token;
  // The Discord application's Ed25519 public key, 64 hexadecimal characters.
  std::string discord_public_key;
  bool matrix_enabled = false;
  std::string matrix_homeserver;
  std::string matrix_user_id;
  std::string matrix_access_token;
  bool irc_enabled = false;
  std::string irc_server;
  std::uint16_t irc_port = 6667;
  std::string irc_nick;
  std::string irc_channel;
  // The token of the HTTP API.
  std::string api_token;

  bool operator==(const RemoteSettings&) const = default;
};

constexpr auto record_fields(record::of<RemoteSettings>) {
  using R = RemoteSettings;
  using record::field;
  constexpr auto off = [] { return false; };
  return record::describe<R>(
      "RemoteSettings", record::defaults, field("remote_enabled", &R::remote_enabled),
      field("remote_mirror_desktop_session", &R::remote_mirror_desktop_session),
      field("remote_channel_default_agent", &R::remote_channel_default_agent),
      field("remote_web_reply_title", &R::remote_web_reply_title),
      field("http_enabled", &R::http_enabled, record::default_with(off)), field("remote_port", &R::remote_port),
      field("listen_network", &R::listen_network), field("admin_password", &R::admin_password),
      field("allowed_ips", &R::allowed_ips), field("blocked_ips", &R::blocked_ips),
      field("https_enabled", &R::https_enabled), field("tls_cert_path", &R::tls_cert_path),
      field("tls_key_path", &R::tls_key_path),
      field("telegram_enabled", &R::telegram_enabled, record::default_with(off)),
      field("wechat_enabled", &R::wechat_enabled), field("telegram_bot_token", &R::telegram_bot_token),
      field("telegram_default_agent", &R::telegram_default_agent),
      field("telegram_dm_pairing", &R::telegram_dm_pairing), field("wechat_corp_id", &R::wechat_corp_id),
      field("wechat_agent_secret", &R::wechat_agent_secret), field("wechat_agent_id", &R::wechat_agent_id),
      field("wechat_callback_token", &R::wechat_callback_token),
      field("wechat_encoding_aes_key", &R::wechat_encoding_aes_key),
      field("personal_wechat_enabled", &R::personal_wechat_enabled),
      field("personal_wechat_bot_token", &R::personal_wechat_bot_token),
      field("discord_enabled", &R::discord_enabled), field("discord_bot_token", &R::discord_bot_token),
      field("discord_channel_ids", &R::discord_channel_ids), field("slack_enabled", &R::slack_enabled),
      field("slack_bot_token", &R::slack_bot_token), field("slack_signing_secret", &R::slack_signing_secret),
      field("lark_enabled", &R::lark_enabled), field("lark_app_id", &R::lark_app_id),
      field("lark_app_secret", &R::lark_app_secret), field("dingtalk_enabled", &R::dingtalk_enabled),
      field("dingtalk_webhook_token", &R::dingtalk_webhook_token), field("dingtalk_secret", &R::dingtalk_secret),
      field("whatsapp_enabled", &R::whatsapp_enabled),
      field("whatsapp_phone_number_id", &R::whatsapp_phone_number_id),
      field("whatsapp_api_token", &R::whatsapp_api_token), field("matrix_enabled", &R::matrix_enabled),
      field("matrix_homeserver", &R::matrix_homeserver), field("matrix_user_id", &R::matrix_user_id),
      field("matrix_access_token", &R::matrix_access_token), field("irc_enabled", &R::irc_enabled),
      field("irc_server", &R::irc_server), field("irc_port", &R::irc_port), field("irc_nick", &R::irc_nick),
      field("irc_channel", &R::irc_channel),
      field("whatsapp_app_secret", &R::whatsapp_app_secret),
      field("whatsapp_verify_token", &R::whatsapp_verify_token),
      field("lark_verification_token", &R::lark_verification_token),
      field("discord_public_key", &R::discord_public_key), field("api_token", &R::api_token));
}
ZELT_RECORD_CODEC_DECLARE(RemoteSettings);

// The record default, built afresh on every call.
RemoteSettings default_remote_settings();

}  // namespace zelt::config
