#include "ai/remote/bots/bot_start.hpp"

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "ai/remote/bots/ilink_bot.hpp"
#include "ai/remote/bots/irc_client.hpp"
#include "ai/remote/bots/matrix_sync.hpp"
#include "ai/remote/bots/slack_poll.hpp"
#include "ai/remote/dingtalk_heartbeat.hpp"
#include "ai/remote/platform_replies.hpp"
#include "ai/remote/wechat.hpp"
#include "ai/session/remote_runtime.hpp"
#include "ai/tasks/task_lock_files.hpp"
#include "base/file_bytes.hpp"
#include "base/paths.hpp"
#include "base/thread_name.hpp"
#include "base/time.hpp"
#include "base/unsigned_decimal.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::remote {
namespace {

constexpr auto kDesktopHeartbeatLimit = std::chrono::seconds(20);

std::atomic<bool> telegram_poller_latch{false};

std::mutex bot_bodies_mu;
TelegramPollBody telegram_poll_body;  // guarded by bot_bodies_mu
DiscordBotBody discord_bot_body;     // guarded by bot_bodies_mu

// The thread body installed in `slot`, copied under the lock.
template <typename Body>
Body installed_bot_body(const Body& slot) {
  const std::lock_guard lock(bot_bodies_mu);
  return slot;
}

// The common end of every start: the configuration published, the start line, the detached
// thread named `thread_name` running `body`.
template <typename Body>
bool launch_bot(std::string_view target, std::string_view start_line, config::AiConfig config,
                std::string_view thread_name, Body body) {
  session::publish_config_snapshot(*session::remote_runtime(), std::move(config));
  log::info(target, start_line);
  try {
    std::thread([name = std::string(thread_name), body = std::move(body)]() mutable {
      base::name_this_thread(name);
      std::move(body)();
    }).detach();
  } catch (const std::system_error& e) {
    log::error(target, std::string("无法创建 bot 线程: ") + e.what());
    return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> irc_channel_list(std::string_view text) {
  std::vector<std::string> channels;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    std::string_view name = base::trim_unicode_space(text.substr(start, comma - start));
    while (name.starts_with('#')) name.remove_prefix(1);
    if (!name.empty()) channels.emplace_back(name);
    start = comma + 1;
  }
  return channels;
}

std::string matrix_homeserver_form(std::string_view text) {
  std::string_view address = base::trim_unicode_space(text);
  while (address.ends_with('/')) address.remove_suffix(1);
  return std::string(address);
}

bool start_irc_bot(std::string_view server, std::uint16_t port, std::string_view nick, std::string_view channels,
                   config::AiConfig config) {
  IrcBotSettings settings{base::trimmed_unicode_space(server), base::trimmed_unicode_space(nick), port,
                          irc_channel_list(channels)};
  if (settings.server.empty() || settings.nick.empty() || settings.channels.empty()) return false;
  const std::string line =
      "IRC bot 启动中… " + settings.server + ":" + std::to_string(port) + " nick=" + settings.nick;
  return launch_bot("irc", line, std::move(config), "zelt-irc",
                    [settings = std::move(settings)] { irc_client_loop(settings); });
}

bool start_lark_bot(std::string_view app_id, std::string_view app_secret, config::AiConfig config) {
  std::string id = base::trimmed_unicode_space(app_id);
  std::string secret = base::trimmed_unicode_space(app_secret);
  if (id.empty() || secret.empty()) return false;
  return launch_bot("lark", "飞书 bot 启动中…（Webhook 事件回调模式）", std::move(config), "zelt-lark",
                    [id = std::move(id), secret = std::move(secret)] {
                      run_lark_token_refresher(id, secret, [](std::chrono::seconds pause) {
                        std::this_thread::sleep_for(pause);
                        return true;
                      });
                    });
}

bool start_slack_bot(std::string_view bot_token, std::string_view /*signing_secret*/, config::AiConfig config) {
  std::string token = base::trimmed_unicode_space(bot_token);
  if (token.empty()) return false;
  return launch_bot("slack", "Slack bot 启动中…（HTTP API 轮询模式）", std::move(config), "zelt-slack",
                    [token = std::move(token)] { slack_poll_loop(token); });
}

bool start_matrix_bot(std::string_view homeserver, std::string_view user_id, std::string_view access_token,
                      config::AiConfig config) {
  MatrixBotSettings settings{matrix_homeserver_form(homeserver), base::trimmed_unicode_space(access_token),
                             base::trimmed_unicode_space(user_id)};
  if (settings.homeserver.empty() || settings.access_token.empty()) return false;
  return launch_bot("matrix", "Matrix bot 启动中…（Client-Server API /sync 轮询）", std::move(config), "zelt-matrix",
                    [settings = std::move(settings)] { matrix_sync_loop(settings); });
}

bool start_dingtalk_bot(std::string_view webhook_token, std::string_view /*secret*/, config::AiConfig config) {
  if (base::is_unicode_blank(webhook_token)) return false;
  return launch_bot("dingtalk", "钉钉 bot 启动中…（Webhook 回调模式）", std::move(config), "zelt-dingtalk",
                    [] { dingtalk_heartbeat_thread(); });
}

bool start_whatsapp_bot(std::string_view phone_number_id, std::string_view api_token, config::AiConfig config) {
  std::string phone = base::trimmed_unicode_space(phone_number_id);
  std::string token = base::trimmed_unicode_space(api_token);
  if (phone.empty() || token.empty()) return false;
  return launch_bot("whatsapp", "WhatsApp bot 启动中…（Meta Cloud API Webhook 模式）", std::move(config),
                    "zelt-whatsapp",
                    [phone = std::move(phone), token = std::move(token)] { whatsapp_token_check_loop(phone, token); });
}

bool start_discord_bot(std::string_view bot_token, config::AiConfig config) {
  std::string token = base::trimmed_unicode_space(bot_token);
  if (token.empty()) return false;
  DiscordBotBody body = installed_bot_body(discord_bot_body);
  if (!body) {
    log::warn("discord", kDiscordGatewayNotInBuild);
    return false;
  }
  return launch_bot("discord", "Discord bot 启动中…（Gateway WebSocket）", std::move(config), "zelt-discord",
                    [token = std::move(token), body = std::move(body)] { body(token); });
}

bool start_wecom_bot(std::string_view corp_id, std::string_view agent_secret, std::int64_t agent_id,
                     config::AiConfig config) {
  constexpr std::string_view kTarget = "wechat";
  std::string corp = base::trimmed_unicode_space(corp_id);
  std::string secret = base::trimmed_unicode_space(agent_secret);
  if (corp.empty() || secret.empty() || agent_id == 0) return false;
  if (!launch_bot(kTarget, "企业微信 bot 启动中…", std::move(config), "zelt-wecom",
                  [corp = std::move(corp), secret = std::move(secret)]() mutable {
                    wecom_token_keeper(std::move(corp), std::move(secret));
                  }))
    return false;
  log::info(kTarget, "企业微信 bot 已启动（token 管理线程）");
  return true;
}

bool start_personal_wechat_bot(std::string_view bot_token, config::AiConfig config) {
  constexpr std::string_view kTarget = "personal_wechat";
  std::string token = base::trimmed_unicode_space(bot_token);
  if (token.empty()) return false;
  if (!launch_bot(kTarget, "iLink bot 启动中…", std::move(config), "zelt-ilink",
                  [token = std::move(token)] { run_ilink_poll_thread(token); }))
    return false;
  log::info(kTarget, "iLink bot 已启动");
  return true;
}

bool start_telegram_bot(std::string_view bot_token, config::AiConfig config) {
  constexpr std::string_view kTarget = "telegram";
  std::string token = base::trimmed_unicode_space(bot_token);
  if (token.empty()) return false;
  TelegramPollBody body = installed_bot_body(telegram_poll_body);
  if (!body) {
    log::warn(kTarget, kTelegramPollingNotInBuild);
    return false;
  }
  if (desktop_remote_heartbeat_fresh(kDesktopHeartbeatLimit) && !desktop_hosts_remote_channels()) {
    log::info(kTarget, "Pelora Zelt 桌面远程已活跃，本进程跳过 Telegram 轮询");
    return false;
  }
  auto locked = tasks::try_lock_telegram_poller();
  if (!locked) {
    log::warn(kTarget, "获取 Telegram 轮询锁失败: " + locked.error().message);
    return false;
  }
  if (!*locked) {
    log::warn(kTarget,
              "另一进程已在轮询 Telegram（zelt-agent serve 与 Pelora Zelt 请勿同时启用 Telegram；优先使用 Pelora Zelt 桌面远程）");
    return false;
  }
  base::FileLock poller_lock = std::move(**locked);
  if (telegram_poller_latch.exchange(true)) {
    log::warn(kTarget, "Telegram getUpdates 已在当前进程运行，跳过重复启动");
    return false;  // the lock is released here
  }
  return launch_bot(kTarget, "Telegram bot 启动中…", std::move(config), "zelt-telegram",
                    [token = std::move(token), body = std::move(body), lock = std::move(poller_lock)]() mutable {
                      body(token, std::move(lock));
                    });
}

void install_telegram_poll_loop(TelegramPollBody body) {
  const std::lock_guard lock(bot_bodies_mu);
  telegram_poll_body = std::move(body);
}

void install_discord_bot(DiscordBotBody body) {
  const std::lock_guard lock(bot_bodies_mu);
  discord_bot_body = std::move(body);
}

std::filesystem::path desktop_remote_heartbeat_path() { return base::data_path("ai/desktop_remote.heartbeat"); }

bool desktop_remote_heartbeat_fresh(std::chrono::seconds limit) {
  const auto bytes = base::read_file_bytes(desktop_remote_heartbeat_path());
  if (!bytes || !*bytes) return false;
  const auto stored = base::read_unsigned_decimal(base::trim_unicode_space(**bytes));
  if (!stored || *stored == 0) return false;
  const std::uint64_t now = base::unix_now_secs();
  if (*stored > now) return true;
  return now - *stored <= static_cast<std::uint64_t>(limit.count());
}

bool desktop_hosts_remote_channels() { return session::remote_runtime()->desktop_remote_active.load(); }

}  // namespace zelt::remote
