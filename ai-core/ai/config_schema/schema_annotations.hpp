// The "x-" members that the settings schema adds to the JSON Schema of the flat settings: the form
// groups, the remote-channel groups, the labels, the bindings and the secret list. Each builder
// returns a fresh value with the same content on every call; the caller owns it. Pure; any thread.
#pragma once

#include <array>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zelt::config_schema {

// `x-groups`: the 16 form groups in order, each {`id`, `title`, `fields`}.
nlohmann::json config_schema_groups();

// `x-labels`: the display label of every flat key (160 members).
nlohmann::json config_schema_labels();

// `x-binds`: flat key to its dotted path in the configuration's JSON form, for the 90 bound keys.
nlohmann::json config_schema_binds();

// `x-secrets`: the secret keys as strings, in list order (not sorted).
nlohmann::json secret_settings_json();

// A remote channel as the settings forms group it: the prefix of its flat keys and its title.
struct ChannelGroupRow {
  std::string_view prefix;
  std::string_view title;
};

inline constexpr std::array<ChannelGroupRow, 10> kChannelGroups = {{
    {"telegram_", "Telegram"},
    {"wechat_", "企业微信"},
    {"personal_wechat_", "个人微信（iLink）"},
    {"dingtalk_", "钉钉"},
    {"whatsapp_", "WhatsApp"},
    {"matrix_", "Matrix"},
    {"irc_", "IRC"},
    {"discord_", "Discord"},
    {"slack_", "Slack"},
    {"lark_", "飞书"},
}};

// `x-channel-groups`: one object {`id`, `title`, `enable`, `fields`, `actions`} per row whose
// prefix + "enabled" is a flat key and which has further keys with that prefix (a plain byte
// prefix: `wechat_` does not take the `personal_wechat_` keys). `id` is the prefix without its
// trailing "_"; `actions` are the ids of the channel actions bound to that channel.
// True when `key` starts with the group's `prefix` (as bytes) and is not its `enable_key`.
bool is_channel_group_field_key(std::string_view key, std::string_view prefix, std::string_view enable_key);

nlohmann::json channel_groups_json();

}  // namespace zelt::config_schema
