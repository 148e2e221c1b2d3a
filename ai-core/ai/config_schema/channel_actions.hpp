// The actions the settings forms offer beside the remote channels (pairing approvals, the QR-code
// login of the personal WeChat channel, restarting the channels), as the schema describes them
// under `x-channel-actions` and in the `actions` of its channel groups. Running them belongs to
// the remote runtime; this is their description only.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include <string>

#include <nlohmann/json.hpp>

#include "base/record/record.hpp"

namespace zelt::config_schema {

struct ChannelAction {
  std::string_view id;
  // The button caption.
  std::string_view title;
  // "pairing", "qr" or "reload".
  std::string_view kind;
  // Parameters that must be given as non-blank strings.
  std::span<const std::string_view> requires_params;
  // The channel the action belongs to; nothing for actions of every channel.
  std::optional<std::string_view> channel;
  // Whether callers over HTTP may run it (the QR-code login serves the desktop process only).
  bool http = true;
};

inline constexpr std::array<std::string_view, 1> kCodeParam = {"code"};
inline constexpr std::array<std::string_view, 1> kQrcodeParam = {"qrcode"};

inline constexpr std::array<ChannelAction, 9> kChannelActions = {{
    {"pairing_pending", "查看待配对", "pairing", {}, std::nullopt, true},
    {"pairing_approved", "查看已配对", "pairing", {}, std::nullopt, true},
    {"pairing_approve", "批准配对", "pairing", kCodeParam, std::nullopt, true},
    {"pairing_approve_all", "批准全部待配对", "pairing", {}, std::nullopt, true},
    {"pairing_reject", "拒绝配对", "pairing", kCodeParam, std::nullopt, true},
    {"pairing_revoke", "撤销配对", "pairing", kCodeParam, std::nullopt, true},
    {"qr_fetch", "获取登录二维码", "qr", {}, "personal_wechat", false},
    {"qr_poll", "查询扫码状态", "qr", kQrcodeParam, "personal_wechat", false},
    {"channels_reload", "重启通道", "reload", {}, std::nullopt, true},
}};

// The action named exactly `id`, or nullptr.
const ChannelAction* find_channel_action(std::string_view id);

// "动作参数缺少 `NAME`" for the first name of `action.requires_params` that `params` does not give
// as a non-blank string (a `params` that is no object gives none of them); nothing when all are.
std::optional<std::string> channel_action_param_error(const ChannelAction& action, const nlohmann::json& params);

// The actions as an array of objects in table order, each with `id`, `channel` (a string, or null
// for actions of every channel), `title`, `kind`, `requires` (an array of strings) and `http`.
nlohmann::json channel_actions_json();

// The body of POST /api/channels/action: the action's id and its parameters as sent.
struct ChannelActionRequest {
  std::string id;
  nlohmann::json params;  // any JSON value; null when left out
};
constexpr auto record_fields(record::of<ChannelActionRequest>) {
  return record::describe<ChannelActionRequest>("ChannelActionRequest", record::field("id", &ChannelActionRequest::id),
                                                record::field("params", &ChannelActionRequest::params, record::default_value));
}

}  // namespace zelt::config_schema
