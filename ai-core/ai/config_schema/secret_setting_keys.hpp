// The flat settings keys that hold secrets, and the masking of a flat view before it leaves the
// process. The list is also the schema's `x-secrets`.
#pragma once

#include <array>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zelt::config_schema {

// The text that stands for a non-empty secret in a view; posted back unchanged it keeps the
// stored value.
inline constexpr std::string_view kMaskedSecret = "***";

// In the order of `x-secrets`. Every key is typed "String".
inline constexpr std::array<std::string_view, 23> kSecretSettingKeys = {
    "api_key",
    "api_token",
    "admin_password",
    "telegram_bot_token",
    "wechat_agent_secret",
    "wechat_encoding_aes_key",
    "personal_wechat_bot_token",
    "smtp_pass",
    "imap_pass",
    "perm_system_sudo_password",
    "automation_hook_token",
    "wechat_callback_token",
    "discord_bot_token",
    "slack_bot_token",
    "slack_signing_secret",
    "lark_app_secret",
    "dingtalk_webhook_token",
    "dingtalk_secret",
    "whatsapp_api_token",
    "whatsapp_app_secret",
    "whatsapp_verify_token",
    "lark_verification_token",
    "matrix_access_token",
};

bool is_secret_setting(std::string_view key);

// Replaces, in the flat view `view` (an object; anything else is left alone), the value of every
// secret key that holds a non-empty string by "***". Empty strings and values of other types stay.
void mask_secret_settings(nlohmann::json& view);

}  // namespace zelt::config_schema
