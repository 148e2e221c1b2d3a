// The start routines: blank settings start nothing and say nothing, the IRC channel list and the
// homeserver form, a started bot publishing its configuration and logging its start line, and the
// Telegram start's refusals (the desktop heartbeat, the poller lock held by another handle, the
// process latch).
#include "ai/remote/bots/bot_start.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "ai/remote/testing/bot_testing.hpp"
#include "ai/session/remote_runtime.hpp"
#include "ai/tasks/task_lock_files.hpp"
#include "base/channel.hpp"
#include "base/http/testing/closed_port.hpp"
#include "base/paths.hpp"
#include "base/time.hpp"

namespace zelt::remote {
namespace {

using namespace std::chrono_literals;

// The configuration a start publishes to the process's runtime, whose other tests read the
// runtime's texts in Chinese, as without any snapshot.
config::AiConfig bot_start_config() {
  config::AiConfig config;
  config.prompt_language = config::PromptLanguage::Zh;
  return config;
}

void bot_start_heartbeat(std::uint64_t age_secs) {
  std::filesystem::create_directories(base::data_path("ai"));
  std::ofstream(desktop_remote_heartbeat_path()) << " " << base::unix_now_secs() - age_secs << "\n";
}

TEST(BotStart, BlankSettingsStartNothingAndLogNothing) {
  const std::size_t before = testing::bot_log_count("启动中");
  const config::AiConfig config = bot_start_config();
  const struct {
    const char* channel;
    bool started;
  } cases[] = {
      {"irc server", start_irc_bot("  ", 6667, "bot", "#ops", config)},
      {"irc nick", start_irc_bot("irc.local", 6667, " \t", "#ops", config)},
      {"irc channels", start_irc_bot("irc.local", 6667, "bot", " # , ##,", config)},
      {"irc hash only", start_irc_bot("irc.local", 6667, "bot", "#", config)},
      {"lark id", start_lark_bot(" ", "secret", config)},
      {"lark secret", start_lark_bot("cli_1", "", config)},
      {"slack", start_slack_bot("  ", "signing", config)},
      {"matrix homeserver", start_matrix_bot(" ", "@bot:hs", "token", config)},
      {"matrix token", start_matrix_bot("https://hs", "", "\n", config)},
      {"dingtalk", start_dingtalk_bot(" ", "secret", config)},
      {"whatsapp phone", start_whatsapp_bot("", "token", config)},
      {"whatsapp token", start_whatsapp_bot("123", "  ", config)},
      {"discord", start_discord_bot("   ", config)},
      {"telegram", start_telegram_bot(" \t ", config)},
      {"personal wechat", start_personal_wechat_bot(" \n ", config)},
      {"wecom corp", start_wecom_bot(" ", "secret", 1000002, config)},
      {"wecom secret", start_wecom_bot("corp", "\t", 1000002, config)},
      {"wecom agent", start_wecom_bot("corp", "secret", 0, config)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel);
    EXPECT_FALSE(c.started);
  }
  EXPECT_EQ(testing::bot_log_count("启动中"), before);
}

TEST(BotStart, ChannelListAndHomeserverForms) {
  const struct {
    const char* text;
    std::vector<std::string> channels;
  } lists[] = {
      {"#ops ,  , dev, ##x", {"ops", "dev", "x"}},
      {"#", {}},
      {" # , ", {}},
      {"", {}},
      {"solo", {"solo"}},
  };
  for (const auto& c : lists) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(irc_channel_list(c.text), c.channels);
  }
  EXPECT_EQ(matrix_homeserver_form(" https://matrix.example.org/// "), "https://matrix.example.org");
  EXPECT_EQ(matrix_homeserver_form("https://hs"), "https://hs");
}

TEST(BotStart, AStartedBotPublishesItsConfigurationAndLogsItsStartLine) {
  config::AiConfig config = bot_start_config();
  config.remote.dingtalk_webhook_token = "published-by-dingtalk";
  const std::size_t before = testing::bot_log_count("钉钉 bot 启动中…（Webhook 回调模式）");
  EXPECT_TRUE(start_dingtalk_bot(" hook ", "", config));
  EXPECT_EQ(testing::bot_log_count("钉钉 bot 启动中…（Webhook 回调模式）"), before + 1);
  const auto snapshot = session::remote_config_snapshot(*session::remote_runtime());
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->remote.dingtalk_webhook_token, "published-by-dingtalk");

  // A blank own user id still starts the Matrix bot (it asks the homeserver who it is).
  const std::string homeserver = "http://127.0.0.1:" + std::to_string(http::testing::closed_loopback_port());
  const std::size_t matrix = testing::bot_log_count("Matrix bot 启动中…（Client-Server API /sync 轮询）");
  EXPECT_TRUE(start_matrix_bot(homeserver + "///", "  ", "token", config));
  EXPECT_EQ(testing::bot_log_count("Matrix bot 启动中…（Client-Server API /sync 轮询）"), matrix + 1);

  // A body that is not in this build is said so, and nothing starts.
  install_discord_bot(nullptr);
  EXPECT_FALSE(start_discord_bot("token", config));
  EXPECT_GE(testing::bot_log_count(kDiscordGatewayNotInBuild), 1u);
}

TEST(BotStart, TelegramGivesWayToTheDesktopToAnotherPollerAndToItsOwnLatch) {
  EXPECT_FALSE(start_telegram_bot("tok", bot_start_config()));
  EXPECT_GE(testing::bot_log_count(kTelegramPollingNotInBuild), 1u);

  auto handed = std::make_shared<base::Channel<std::pair<std::string, base::FileLock>>>();
  install_telegram_poll_loop([handed](std::string token, base::FileLock lock) {
    handed->send({std::move(token), std::move(lock)});
  });
  const config::AiConfig config = bot_start_config();

  // A desktop heartbeat 15 s old: this process does not poll.
  bot_start_heartbeat(15);
  const std::size_t skipped = testing::bot_log_count("Pelora Zelt 桌面远程已活跃，本进程跳过 Telegram 轮询");
  EXPECT_FALSE(start_telegram_bot("tok", config));
  EXPECT_EQ(testing::bot_log_count("Pelora Zelt 桌面远程已活跃，本进程跳过 Telegram 轮询"), skipped + 1);
  EXPECT_TRUE(desktop_remote_heartbeat_fresh(20s));

  // 25 s old never blocks: the poller starts with the trimmed token and owns the lock.
  bot_start_heartbeat(25);
  EXPECT_FALSE(desktop_remote_heartbeat_fresh(20s));
  EXPECT_TRUE(start_telegram_bot("  tok  ", config));
  auto poller = handed->receive_for(30s);
  ASSERT_TRUE(poller);
  EXPECT_EQ(poller->first, "tok");
  EXPECT_TRUE(poller->second.held());

  // The desktop host polls even with a fresh heartbeat, but the lock is held by another handle.
  bot_start_heartbeat(15);
  session::remote_runtime()->desktop_remote_active = true;
  const std::size_t other = testing::bot_log_count("另一进程已在轮询 Telegram");
  EXPECT_FALSE(start_telegram_bot("tok", config));
  EXPECT_EQ(testing::bot_log_count("另一进程已在轮询 Telegram"), other + 1);
  session::remote_runtime()->desktop_remote_active = false;

  // The lock is free again, but this process started its poller already: the lock is let go.
  poller->second.unlock();
  std::filesystem::remove(desktop_remote_heartbeat_path());
  const std::size_t latched = testing::bot_log_count("Telegram getUpdates 已在当前进程运行，跳过重复启动");
  EXPECT_FALSE(start_telegram_bot("tok", config));
  EXPECT_EQ(testing::bot_log_count("Telegram getUpdates 已在当前进程运行，跳过重复启动"), latched + 1);
  auto free_again = tasks::try_lock_telegram_poller();
  ASSERT_TRUE(free_again);
  EXPECT_TRUE(free_again->has_value());
  EXPECT_TRUE(std::filesystem::exists(base::data_path("ai/telegram.poller.lock")));
  install_telegram_poll_loop(nullptr);
}

TEST(BotStart, DesktopHeartbeatFile) {
  const auto path = desktop_remote_heartbeat_path();
  std::filesystem::create_directories(path.parent_path());
  const std::uint64_t now = base::unix_now_secs();
  const struct {
    std::string text;
    bool fresh;
  } cases[] = {
      {std::to_string(now - 5), true},       {"+" + std::to_string(now - 5), true},
      {std::to_string(now + 3600), true},    {std::to_string(now - 21), false},
      {"0", false},                          {"soon", false},
      {"-5", false},                         {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::ofstream(path) << c.text;
    EXPECT_EQ(desktop_remote_heartbeat_fresh(20s), c.fresh);
  }
  std::filesystem::remove(path);
  EXPECT_FALSE(desktop_remote_heartbeat_fresh(20s));
}

}  // namespace
}  // namespace zelt::remote
