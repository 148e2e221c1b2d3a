#include "ai/remote/http/remote_channels.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "ai/config_store/config_store.hpp"
#include "ai/remote/channel_start.hpp"
#include "ai/remote/http/remote_frame.hpp"
#include "ai/remote/http/remote_listener.hpp"
#include "ai/session/remote_runtime.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::remote_http {

namespace {

constexpr std::string_view kRemoteChannelsLog = "channels";

std::mutex& routines_mutex() {
  static std::mutex mu;
  return mu;
}
std::map<std::string, RemoteChannelStartRoutine, std::less<>>& routines() {
  static std::map<std::string, RemoteChannelStartRoutine, std::less<>> table;
  return table;
}

RemoteChannelStartRoutine routine_of(std::string_view label) {
  const std::lock_guard lock(routines_mutex());
  const auto found = routines().find(label);
  return found == routines().end() ? RemoteChannelStartRoutine{} : found->second;
}

bool filled(std::string_view text) { return !text.empty(); }

// Whether the channel of row `label` is switched on with its required keys filled in.
bool channel_wanted(std::string_view label, const config::RemoteSettings& r) {
  if (label == remote::kTelegramChannelLabel)
    return r.telegram_enabled && filled(base::trim_unicode_space(r.telegram_bot_token));
  if (label == remote::kWecomChannelLabel)
    return r.wechat_enabled && filled(r.wechat_corp_id) && filled(r.wechat_agent_secret) && r.wechat_agent_id > 0;
  if (label == remote::kPersonalWechatChannelLabel)
    return r.personal_wechat_enabled && filled(r.personal_wechat_bot_token);
  if (label == remote::kDiscordChannelLabel) return r.discord_enabled && filled(r.discord_bot_token);
  if (label == remote::kSlackChannelLabel) return r.slack_enabled && filled(r.slack_bot_token);
  if (label == remote::kLarkChannelLabel) return r.lark_enabled && filled(r.lark_app_id) && filled(r.lark_app_secret);
  if (label == remote::kDingtalkChannelLabel) return r.dingtalk_enabled && filled(r.dingtalk_webhook_token);
  if (label == remote::kWhatsappChannelLabel)
    return r.whatsapp_enabled && filled(r.whatsapp_phone_number_id) && filled(r.whatsapp_api_token);
  if (label == remote::kMatrixChannelLabel)
    return r.matrix_enabled && filled(r.matrix_homeserver) && filled(r.matrix_access_token);
  if (label == remote::kIrcChannelLabel)
    return r.irc_enabled && filled(r.irc_server) && filled(r.irc_nick) && filled(r.irc_channel);
  return false;
}

std::string joined(const std::vector<std::string>& labels) {
  std::string text;
  for (const std::string& label : labels) {
    if (!text.empty()) text += "、";
    text += label;
  }
  return text;
}

void start_http_api(const config::AiConfig& config, const RemoteStartOptions& options, std::vector<std::string>& started,
                    std::vector<std::string>& already_running) {
  const config::RemoteSettings& r = config.remote;
  if (!options.start_http_api || !r.remote_enabled || !r.http_enabled) return;
  if (options.main_port != 0 && options.main_port == r.remote_port) {
    log::info(kRemoteChannelsLog, "远程 HTTP API 端口 " + std::to_string(r.remote_port) + " 与主服务端口相同，已跳过（避免端口冲突）");
    return;
  }
  if (!is_loopback_listen_network(r.listen_network) && base::trim_unicode_space(r.admin_password).empty()) {
    log::error(kRemoteChannelsLog, "拒绝启动远程 HTTP API：listen_network=" + r.listen_network +
                               " 不是 loopback，但未设置 admin_password。请改回 127.0.0.1 或配置管理员密码。");
    return;
  }
  if (!remote::claim_channel_start(remote::kHttpApiChannelLabel, started, already_running)) return;
  std::optional<std::string> cert;
  std::optional<std::string> key;
  if (r.https_enabled) {
    cert = r.tls_cert_path;
    key = r.tls_key_path;
  }
  (void)start_remote_webhook_server(r.listen_network, r.remote_port, cert, key);
}

}  // namespace

void install_remote_channel_start(std::string_view label, RemoteChannelStartRoutine start) {
  const std::lock_guard lock(routines_mutex());
  routines()[std::string(label)] = std::move(start);
}

std::string start_remote_channels(const config::AiConfig& config, const RemoteStartOptions& options) {
  const std::shared_ptr<session::RemoteRuntime> runtime = session::remote_runtime();
  session::publish_config_snapshot(*runtime, config);
  session::set_runtime_state_text(*runtime, config.remote.api_token);
  if (!config.enabled) return "AI 总开关未启用，已跳过远程通道";

  std::vector<std::string> started;
  std::vector<std::string> already_running;
  for (const std::string_view label : remote::kRemoteChannelLabels) {
    if (label == remote::kHttpApiChannelLabel || !channel_wanted(label, config.remote)) continue;
    const RemoteChannelStartRoutine start = routine_of(label);
    if (!start) continue;
    if (remote::claim_channel_start(label, started, already_running)) start(config);
  }
  start_http_api(config, options, started, already_running);

  std::string summary;
  if (!started.empty()) summary = "已尝试启动: " + joined(started);
  if (!already_running.empty()) {
    if (!summary.empty()) summary += "；";
    summary += "已在运行（跳过重复启动）: " + joined(already_running);
  }
  if (summary.empty()) return "未检测到可启动的通道（请检查开关与 Token）";
  log::info(kRemoteChannelsLog, summary);
  return summary;
}

std::string start_remote_channels_with_current_config() {
  const config::AiConfig config = config_store::current_ai_config();
  return start_remote_channels(config, RemoteStartOptions{config.remote.remote_port, false});
}

}  // namespace zelt::remote_http
