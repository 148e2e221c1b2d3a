#include "ai/remote/http/channel_actions.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/config_schema/channel_actions.hpp"
#include "ai/remote/http/remote_channels.hpp"
#include "ai/slash/pair_command.hpp"
#include "ai/slash/slash_services.hpp"
#include "base/utf8.hpp"

namespace zelt::remote_http {
namespace {

using nlohmann::json;

std::mutex qr_login_mu;
PersonalWechatQrLogin qr_login;  // guarded by qr_login_mu

PersonalWechatQrLogin installed_qr_login() {
  const std::lock_guard lock(qr_login_mu);
  return qr_login;
}

json action_sorted_ids(std::vector<std::string> ids) {
  std::sort(ids.begin(), ids.end());
  return json(std::move(ids));
}

std::string action_trimmed_param(const json& params, std::string_view name) {
  return std::string(base::trim_unicode_space(params.at(std::string(name)).get_ref<const std::string&>()));
}

std::string action_not_pending(std::string_view code) { return "未找到待配对请求 `" + std::string(code) + "`（可能已处理）"; }

}  // namespace

void install_personal_wechat_qr_login(PersonalWechatQrLogin login) {
  const std::lock_guard lock(qr_login_mu);
  qr_login = std::move(login);
}

std::expected<std::string, std::string> required_code_param(const json& params) {
  const config_schema::ChannelAction* approve = config_schema::find_channel_action("pairing_approve");
  if (auto missing = config_schema::channel_action_param_error(*approve, params)) return std::unexpected(*missing);
  return action_trimmed_param(params, "code");
}

std::expected<json, std::string> run_channel_action(std::string_view id, const json& params) {
  const config_schema::ChannelAction* action = config_schema::find_channel_action(id);
  if (!action) return std::unexpected("未知频道动作: " + std::string(id));
  if (auto missing = config_schema::channel_action_param_error(*action, params)) return std::unexpected(*missing);

  slash::SlashServices& pairing = slash::slash_services();
  if (id == "pairing_pending") {
    slash::PairingStatus status = pairing.pairing_status();
    return json{{"pending", action_sorted_ids(std::move(status.pending))}, {"approved", action_sorted_ids(std::move(status.approved))}};
  }
  if (id == "pairing_approved") return json{{"approved", action_sorted_ids(pairing.pairing_status().approved)}};
  if (id == "pairing_approve_all") return json{{"approved", pairing.approve_all_pairings().value_or(0)}};
  if (id == "pairing_approve" || id == "pairing_reject" || id == "pairing_revoke") {
    const std::string code = action_trimmed_param(params, "code");
    // A bare Telegram user id names the Telegram user, as in "/pair".
    const std::string user = slash::normalize_pairing_user(code);
    if (id == "pairing_approve") {
      if (!pairing.approve_pairing(user)) return std::unexpected(action_not_pending(code));
    } else if (id == "pairing_reject") {
      if (!pairing.reject_pairing(user)) return std::unexpected(action_not_pending(code));
    } else if (!pairing.revoke_pairing(user)) {
      return std::unexpected("未找到已配对项 `" + code + "`");
    }
    return json{{"ok", true}};
  }
  if (id == "qr_fetch" || id == "qr_poll") {
    const PersonalWechatQrLogin login = installed_qr_login();
    if (id == "qr_fetch") {
      if (!login.fetch) return std::unexpected(std::string(kQrLoginNotInBuild));
      auto fetched = login.fetch();
      if (!fetched) return std::unexpected(std::move(fetched.error()));
      return json{{"qrcode", std::move(fetched->first)}, {"qr_url", std::move(fetched->second)}};
    }
    if (!login.poll) return std::unexpected(std::string(kQrLoginNotInBuild));
    auto polled = login.poll(action_trimmed_param(params, "qrcode"));
    if (!polled) return std::unexpected(std::move(polled.error()));
    return json{{"status", std::move(polled->first)},
                {"bot_token", polled->second ? json(std::move(*polled->second)) : json(nullptr)}};
  }
  // channels_reload: the table has no other row.
  return json{{"ok", true}, {"message", start_remote_channels_with_current_config()}};
}

}  // namespace zelt::remote_http
