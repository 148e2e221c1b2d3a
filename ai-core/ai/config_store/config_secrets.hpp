// Decryption of the configuration's stored secrets after loading and their encryption before
// saving, for every field of the secret-field table (kConfigSecretFields) and nothing else. The
// record holds plain secrets in memory and the encrypted text "zeltv0_enc$…" in the file.
// Log lines go to "ai.crypto"; no secret value is ever logged. Any thread.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "ai/config/ai_config.hpp"
#include "base/error.hpp"

namespace zelt::config_store {

// Decrypts every stored secret in place. A value that fails to decrypt keeps its encrypted text:
// emptying it would let the next save erase a key that another session (one with the credential
// store, or the machine it was written on) can still open. Each such failure logs WARN
// "[NAME] 解密失败: ERROR" (NAME the profile id, "provider:ID", "media_image/ID", the key, …) and
// counts, except the legacy top-level `api_key` (silent) and the mail and sudo passwords, which
// log "SMTP 密码解密失败: …", "IMAP 密码解密失败: …" or "sudo 密码解密失败: …" without counting. A mail
// password is decrypted only when longer than 10 bytes; on success its `*_encryption` becomes
// Aes256. Then the plain `admin_token` and `api_token` join the known-secret set. Gives the count.
std::size_t decrypt_config_secrets(config::AiConfig& config);

// The labels the saver puts before a failed encryption of the remote-channel, server and hook
// secrets, by the field's path in the secret-field table. Other named fields (the mail passwords,
// the memory server's token, the sudo password) are labelled by their path.
struct SecretErrorLabel {
  std::string_view path;
  std::string_view label;
};
inline constexpr std::array<SecretErrorLabel, 21> kSecretErrorLabels = {{
    {"admin_password", "admin_password"},
    {"telegram_bot_token", "telegram_bot_token"},
    {"wechat_agent_secret", "wechat_agent_secret"},
    {"wechat_callback_token", "wechat_callback_token"},
    {"wechat_encoding_aes_key", "wechat_encoding_aes_key"},
    {"personal_wechat_bot_token", "personal_wechat_bot_token"},
    {"discord_bot_token", "discord_bot_token"},
    {"slack_bot_token", "slack_bot_token"},
    {"slack_signing_secret", "slack_signing_secret"},
    {"lark_app_secret", "lark_app_secret"},
    {"dingtalk_webhook_token", "dingtalk_webhook_token"},
    {"dingtalk_secret", "dingtalk_secret"},
    {"whatsapp_api_token", "whatsapp_api_token"},
    {"whatsapp_app_secret", "whatsapp_app_secret"},
    {"whatsapp_verify_token", "whatsapp_verify_token"},
    {"lark_verification_token", "lark_verification_token"},
    {"matrix_access_token", "matrix_access_token"},
    {"api_token", "api_token"},
    {"admin_token", "admin_token"},
    {"task.mcp.servers[].bearer_token", "mcp.bearer_token"},
    {"automation_hook.token", "automation_hook_token"},
}};

// "[LABEL] ERROR": a secret field's encryption error under its label.
std::string label_secret_error(std::string_view label, std::string_view error);

// Encrypts every secret in place (empty and already encrypted values stay as they are); a mail
// password that is encrypted sets its `*_encryption` to Aes256. The first failure ends the pass
// with its error text (label_secret_error, kSecretErrorLabels, for the keys other than those of profiles, providers, the
// top level, web search and media) and logs it as ERROR; the record is then partly encrypted, so
// callers work on a copy.
Result<void> encrypt_config_secrets(config::AiConfig& config);

}  // namespace zelt::config_store
