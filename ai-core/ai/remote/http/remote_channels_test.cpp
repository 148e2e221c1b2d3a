#include "ai/remote/http/remote_channels.hpp"

#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "ai/remote/channel_start.hpp"
#include "ai/remote/http/remote_frame.hpp"
#include "ai/remote/http/testing_listener.hpp"
#include "ai/session/remote_runtime.hpp"
#include "base/http/testing/closed_port.hpp"
#include "base/testing/file_text.hpp"
#include "log/log.hpp"

namespace zelt::remote_http {
namespace {

constexpr std::string_view kNothingToStart = "未检测到可启动的通道（请检查开关与 Token）";

std::string channels_log_text() { return zelt::testing::read_file(log::main_log_path()); }

TEST(RemoteChannelStart, LoopbackListenNetworks) {
  struct Case {
    std::string text;
    bool loopback;
  };
  const Case cases[] = {{"127.0.0.1", true}, {" 127.5.6.7 ", true}, {"[::1]", true},       {"LOCALHOST", true},
                        {"0.0.0.0", false},  {"128.0.0.1", false},  {"::2", false},         {"", false},
                        {"local host", false}, {"192.168.1.2", false}, {"127.0.0.1:80", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_loopback_listen_network(c.text), c.loopback);
  }
}

// The registry is the process's: this one test takes the labels it uses, in order.
TEST(RemoteChannelStart, SummariesAndTheRegistry) {
  log::ensure_log_initialized();
  static std::atomic<int> telegram_starts = 0;
  static std::atomic<int> slack_starts = 0;
  static std::atomic<int> wecom_starts = 0;
  install_remote_channel_start(remote::kTelegramChannelLabel, [](const config::AiConfig&) { ++telegram_starts; });
  install_remote_channel_start(remote::kSlackChannelLabel, [](const config::AiConfig&) { ++slack_starts; });
  install_remote_channel_start(remote::kWecomChannelLabel, [](const config::AiConfig&) { ++wecom_starts; });

  config::AiConfig config;
  config.enabled = false;
  config.remote.telegram_bot_token = "tg";
  config.remote.api_token = "secret-1";
  EXPECT_EQ(start_remote_channels(config, {}), "AI 总开关未启用，已跳过远程通道");
  EXPECT_EQ(session::runtime_api_token(*session::remote_runtime()), "secret-1");
  EXPECT_EQ(telegram_starts, 0);

  config.enabled = true;
  config.remote.telegram_bot_token = "  \t";
  config.remote.wechat_enabled = true;
  config.remote.wechat_corp_id = "corp";
  config.remote.wechat_agent_secret = "s";
  config.remote.wechat_agent_id = 0;
  // Discord has no start routine installed here: skipped, its label left free.
  config.remote.discord_enabled = true;
  config.remote.discord_bot_token = "d";
  EXPECT_EQ(start_remote_channels(config, {}), kNothingToStart);
  EXPECT_EQ(telegram_starts + wecom_starts, 0);

  config.remote.wechat_enabled = false;
  config.remote.telegram_bot_token = "tg";
  config.remote.slack_enabled = true;
  config.remote.slack_bot_token = "xoxb";
  EXPECT_EQ(start_remote_channels(config, {}), "已尝试启动: Telegram、Slack");
  EXPECT_EQ(start_remote_channels(config, {}), "已在运行（跳过重复启动）: Telegram、Slack");
  EXPECT_EQ(telegram_starts, 1);
  EXPECT_EQ(slack_starts, 1);
  std::vector<std::string> started;
  std::vector<std::string> running;
  EXPECT_TRUE(remote::claim_channel_start(remote::kDiscordChannelLabel, started, running));

  // The listener: a port clash and an exposed address without a password leave its label free.
  config.remote.telegram_enabled = false;
  config.remote.slack_enabled = false;
  config.remote.remote_enabled = true;
  config.remote.remote_port = http::testing::free_loopback_port();
  const RemoteStartOptions server_start{config.remote.remote_port, true};
  EXPECT_EQ(start_remote_channels(config, server_start), kNothingToStart);
  EXPECT_NE(channels_log_text().find("远程 HTTP API 端口 " + std::to_string(config.remote.remote_port) +
                                     " 与主服务端口相同，已跳过（避免端口冲突）"),
            std::string::npos);
  config.remote.listen_network = "0.0.0.0";
  EXPECT_EQ(start_remote_channels(config, {0, true}), kNothingToStart);
  EXPECT_NE(channels_log_text().find("拒绝启动远程 HTTP API：listen_network=0.0.0.0 不是 loopback，但未设置 admin_password。"
                                     "请改回 127.0.0.1 或配置管理员密码。"),
            std::string::npos);
  config.remote.listen_network = "127.0.0.1";
  EXPECT_EQ(start_remote_channels(config, {0, false}), kNothingToStart);
  EXPECT_EQ(start_remote_channels(config, {0, true}), "已尝试启动: HTTP API");
  EXPECT_EQ(start_remote_channels(config, {0, true}), "已在运行（跳过重复启动）: HTTP API");
  ASSERT_TRUE(testing::wait_until_listening(config.remote.remote_port));
  EXPECT_EQ(testing::raw_exchange(config.remote.remote_port, "GET /no-such-route HTTP/1.1\r\n\r\n"),
            "HTTP/1.1 404 Not Found\r\n\r\n");
}

}  // namespace
}  // namespace zelt::remote_http
