// Running the channel actions of the settings forms (the table in config_schema/channel_actions.hpp):
// the pairing decisions through the pairing store of the slash services, the QR-code login of the
// personal WeChat channel through its installed login operations, and the start of the channels
// not running yet. One runner for every caller (the console, the HTTP route and the desktop
// process, which alone may run the actions whose `http` is false). Never logs; every failure is
// its text. Blocks for the action's work; any thread.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

namespace zelt::remote_http {

// The personal WeChat channel's QR-code login, filled by that channel at program start: a new code
// (its `qrcode` and `qr_url`), and the scan state of a code (its status and, once the login is
// complete, the channel's new bot token); failures are their texts. Without them both QR actions
// fail with kQrLoginNotInBuild.
struct PersonalWechatQrLogin {
  std::function<std::expected<std::pair<std::string, std::string>, std::string>()> fetch;
  std::function<std::expected<std::pair<std::string, std::optional<std::string>>, std::string>(std::string_view qrcode)>
      poll;
};
void install_personal_wechat_qr_login(PersonalWechatQrLogin login);
inline constexpr std::string_view kQrLoginNotInBuild = "the personal WeChat QR-code login is not available in this build";

// The trimmed string parameter "code", or "动作参数缺少 `code`".
std::expected<std::string, std::string> required_code_param(const nlohmann::json& params);

// Runs the action named exactly `id` with `params`: "未知频道动作: {id}" for no such action, the
// missing-parameter text, the action's own failure text, else its JSON result.
std::expected<nlohmann::json, std::string> run_channel_action(std::string_view id, const nlohmann::json& params);

}  // namespace zelt::remote_http
