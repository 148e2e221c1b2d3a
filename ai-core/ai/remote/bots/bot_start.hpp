// The start routines of the chat bots that run a thread of their own: each checks that its
// channel's credentials are there (blank settings start nothing and log nothing), makes trimmed
// copies of them, publishes the configuration to the remote runtime, logs its start line under the
// channel's target and starts the bot thread, detached, for the life of the process. The remote
// channel start-up calls them, once per process and channel. They never report an error: a thread
// that cannot be created is logged at ERROR and the channel is not started. Caller's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/config/ai_config.hpp"
#include "base/error.hpp"
#include "base/file_lock.hpp"

namespace zelt::remote {

// `irc_channel` split at ",": each part trimmed, leading "#" removed, empty ones dropped.
std::vector<std::string> irc_channel_list(std::string_view text);
// The homeserver address trimmed, without its trailing "/".
std::string matrix_homeserver_form(std::string_view text);

// Each answers whether the bot thread was started.
bool start_irc_bot(std::string_view server, std::uint16_t port, std::string_view nick, std::string_view channels,
                   config::AiConfig config);
bool start_lark_bot(std::string_view app_id, std::string_view app_secret, config::AiConfig config);
// The signing secret serves the event callbacks, not the polling thread.
bool start_slack_bot(std::string_view bot_token, std::string_view signing_secret, config::AiConfig config);
bool start_matrix_bot(std::string_view homeserver, std::string_view user_id, std::string_view access_token,
                      config::AiConfig config);
// The secret serves the callbacks; the thread only beats.
bool start_dingtalk_bot(std::string_view webhook_token, std::string_view secret, config::AiConfig config);
bool start_whatsapp_bot(std::string_view phone_number_id, std::string_view api_token, config::AiConfig config);
bool start_discord_bot(std::string_view bot_token, config::AiConfig config);
// The WeCom application bot: with corp id and secret not blank and the agent id not 0, the common
// steps under "wechat" ("企业微信 bot 启动中…") with the thread that keeps the access token fresh
// (wecom_token_keeper), then "企业微信 bot 已启动（token 管理线程）". Messages come by callback.
bool start_wecom_bot(std::string_view corp_id, std::string_view agent_secret, std::int64_t agent_id,
                     config::AiConfig config);
// The personal-WeChat (iLink) bot; besides the common steps, logs "iLink bot 已启动" once its
// thread runs. Not the desktop's remote mode switch (http/desktop_remote.hpp).
bool start_personal_wechat_bot(std::string_view bot_token, config::AiConfig config);
// Besides the common steps: skipped while the desktop's remote host is alive (a fresh heartbeat)
// unless this process is that host; skipped when another handle, of any process, holds the
// poller lock, or when this process already started a poller. Each refusal logs one line.
bool start_telegram_bot(std::string_view bot_token, config::AiConfig config);

// The bodies of the Telegram and Discord bot threads, filled by their owners at program start.
// Without one the start routine logs at WARN that the channel is not available in this build and
// starts nothing. The Telegram body owns the poller lock for as long as it runs.
using TelegramPollBody = std::function<void(std::string bot_token, base::FileLock poller_lock)>;
using DiscordBotBody = std::function<void(std::string bot_token)>;
void install_telegram_poll_loop(TelegramPollBody body);
void install_discord_bot(DiscordBotBody body);
inline constexpr std::string_view kTelegramPollingNotInBuild = "Telegram polling is not available in this build";
inline constexpr std::string_view kDiscordGatewayNotInBuild = "the Discord gateway is not available in this build";

// `ai/desktop_remote.heartbeat` in the data directory, which the desktop's remote host rewrites
// with the current Unix time while it runs.
std::filesystem::path desktop_remote_heartbeat_path();

// Whether the heartbeat file holds a Unix time at most `limit` old (one in the future
// counts as fresh); false when the file is missing, unreadable, not a number or 0.
bool desktop_remote_heartbeat_fresh(std::chrono::seconds limit);

// Whether this process hosts the desktop's remote channels: the desktop remote mode of the
// installed runtime.
bool desktop_hosts_remote_channels();

}  // namespace zelt::remote
