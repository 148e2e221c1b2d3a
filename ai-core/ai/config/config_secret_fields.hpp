// Every secret field of `config.json`, in one table: what the configuration saver encrypts, the
// loader decrypts and every display masks (all but the one shown in clear). It gathers the tables
// kept beside the records (settings_secret_fields.hpp, feature_secret_fields.hpp,
// task_secret_fields.hpp) with the top-level and flattened secrets of ai_config.hpp; a test holds
// it to those tables.
#pragma once

#include <array>
#include <string_view>

namespace zelt::config {

// How the saver protects a secret and the loader recovers it.
enum class SecretHandling {
  // Encrypted on every save (an empty or already encrypted text stays as it is); decrypted on
  // load. A text that fails to decrypt is kept in its encrypted form (so a later save does not
  // lose it), counted and warned about; a profile holding such a key is not complete.
  Encrypted,
  // A mail password: a non-empty plain text is encrypted on save and its `*_encryption` switch set
  // to `Aes256`; decrypted on load only when longer than 10 bytes and in the encrypted form.
  MailPassword,
  // `permissions.system.sudo_password`: encrypted on save when not yet in the encrypted form;
  // its decryption failures are not counted with the others.
  SudoPassword,
};

// How a display of the configuration (the configuration routes, the config command, the
// self-configuration tool) shows a set secret.
enum class SecretDisplay {
  Masked,
  // Kept encrypted at rest like the others, but not a credential by itself: shown as held.
  InClear,
};

struct SecretField {
  // A path through the file form, from the top of `config.json`: keys joined by ".", and "[]"
  // after a key for every element of the list it holds. Flattened keys stand at the top.
  std::string_view path;
  SecretHandling handling = SecretHandling::Encrypted;
  SecretDisplay display = SecretDisplay::Masked;
};

// In the order the saver encrypts them.
inline constexpr std::array<SecretField, 38> kConfigSecretFields = {{
    {"api_profiles[].api_key"},
    {"api_providers[].api_key"},
    {"api_key"},
    {"web_search.brave_api_key"},
    {"web_search.bing_api_key"},
    {"web_search.google_api_key"},
    // The search engine's identifier: useless without `google_api_key`, and shown so that the
    // user can tell which engine is configured.
    {"web_search.google_cx", SecretHandling::Encrypted, SecretDisplay::InClear},
    {"web_search.serper_api_key"},
    {"web_search.deepseek_api_key"},
    {"web_search.semantic_scholar_api_key"},
    {"media_apis.image.profiles[].api_key"},
    {"media_apis.audio.profiles[].api_key"},
    {"media_apis.video.profiles[].api_key"},
    {"admin_password"},
    {"telegram_bot_token"},
    {"wechat_agent_secret"},
    {"wechat_callback_token"},
    {"wechat_encoding_aes_key"},
    {"personal_wechat_bot_token"},
    {"discord_bot_token"},
    {"slack_bot_token"},
    {"slack_signing_secret"},
    {"lark_app_secret"},
    {"dingtalk_webhook_token"},
    {"dingtalk_secret"},
    {"whatsapp_api_token"},
    {"whatsapp_app_secret"},
    {"whatsapp_verify_token"},
    {"lark_verification_token"},
    {"matrix_access_token"},
    {"api_token"},
    {"admin_token"},
    {"automation_hook.token"},
    {"task.mcp.servers[].bearer_token"},
    // The admin token of a remote memory server: a credential like the others, so it is kept
    // encrypted at rest as well.
    {"memory.remote_admin_token"},
    {"smtp_pass", SecretHandling::MailPassword},
    {"imap_pass", SecretHandling::MailPassword},
    {"permissions.system.sudo_password", SecretHandling::SudoPassword},
}};

}  // namespace zelt::config
