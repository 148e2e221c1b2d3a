#include "ai/remote/progress/notification_delivery.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::remote {
namespace {

using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using nlohmann::json;

tasks::NotificationEntry notify_entry(tasks::NotifyChannel channel, std::optional<std::string> target,
                                      std::string body = "b") {
  tasks::NotificationEntry entry;
  entry.channel = channel;
  entry.target = std::move(target);
  entry.title = "T";
  entry.body = std::move(body);
  return entry;
}

// Loopback Telegram and Discord APIs behind the notification bases; the chat bots' Telegram base
// points elsewhere, so a request that took it would fail.
class NotificationDeliveryTest : public ::testing::Test {
 protected:
  NotificationDeliveryTest() {
    config_.remote.telegram_bot_token = " TGTOKEN ";
    config_.remote.discord_bot_token = "DCTOKEN";
    config_.remote.discord_channel_ids = "123; 456";
  }
  json last_body() const { return json::parse(server_.requests().back().body); }

  ScriptedHttpServer server_;
  zelt::testing::ScopedEnv telegram_{"ZELT_NOTIFY_TELEGRAM_API_BASE", server_.url("")};
  zelt::testing::ScopedEnv discord_{"ZELT_NOTIFY_DISCORD_API_BASE", server_.url("")};
  zelt::testing::ScopedEnv bots_{"ZELT_TELEGRAM_API_BASE", "http://127.0.0.1:1"};
  config::AiConfig config_;
};

TEST_F(NotificationDeliveryTest, TelegramAndDiscordMessagesAndTheirAnswers) {
  server_.push(ScriptedResponse::json(200, R"({"ok":true})"));
  ASSERT_TRUE(deliver_notification(config_, notify_entry(tasks::NotifyChannel::Telegram, "-100", std::string(3501, 'x'))));
  EXPECT_EQ(server_.requests().back().target, "/botTGTOKEN/sendMessage");
  EXPECT_EQ(last_body(), (json{{"chat_id", "-100"}, {"text", "T\n\n" + std::string(3500, 'x') + "…"}}));

  server_.push(ScriptedResponse::text(204, ""));
  ASSERT_TRUE(deliver_notification(config_, notify_entry(tasks::NotifyChannel::Discord, "", std::string(1501, 'y'))));
  EXPECT_EQ(server_.requests().back().target, "/api/v10/channels/123/messages");
  EXPECT_EQ(server_.requests().back().header("Authorization"), "Bot DCTOKEN");
  EXPECT_EQ(last_body().at("content"), "**T**\n```\n" + std::string(1500, 'y') + "…\n```");
  server_.push(ScriptedResponse::text(204, ""));
  ASSERT_TRUE(deliver_notification(config_, notify_entry(tasks::NotifyChannel::Discord, "789", std::string(1500, 'y'))));
  EXPECT_EQ(server_.requests().back().target, "/api/v10/channels/789/messages");
  EXPECT_EQ(last_body().at("content"), "**T**\n```\n" + std::string(1500, 'y') + "\n```");

  const struct {
    int status;
    tasks::NotifyChannel channel;
    const char* error;
  } refusals[] = {
      {401, tasks::NotifyChannel::Discord, "Discord HTTP 401 Unauthorized"},
      {403, tasks::NotifyChannel::Telegram, "Telegram HTTP 403 Forbidden"},
      {499, tasks::NotifyChannel::Discord, "Discord HTTP 499 <unknown status code>"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.error);
    server_.push(ScriptedResponse::json(r.status, "{}"));
    const auto sent = deliver_notification(config_, notify_entry(r.channel, "1"));
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error().message, r.error);
  }
}

TEST_F(NotificationDeliveryTest, SettingsAndTargetsAreCheckedBeforeAnyRequest) {
  const auto with = [&](auto change) {
    config::AiConfig changed = config_;
    change(changed);
    return changed;
  };
  const struct {
    const char* name;
    config::AiConfig config;
    tasks::NotificationEntry entry;
    const char* error;  // nullptr: success
  } cases[] = {
      {"status bar", config_, notify_entry(tasks::NotifyChannel::StatusBar, std::nullopt), nullptr},
      {"log", config_, notify_entry(tasks::NotifyChannel::Log, std::nullopt), nullptr},
      {"telegram without token", with([](auto& c) { c.remote.telegram_bot_token = "  "; }),
       notify_entry(tasks::NotifyChannel::Telegram, std::nullopt), "Telegram Bot Token 未配置"},
      {"telegram empty target", config_, notify_entry(tasks::NotifyChannel::Telegram, ""), "未配置 Telegram chat_id"},
      {"telegram no target", config_, notify_entry(tasks::NotifyChannel::Telegram, std::nullopt),
       "未配置 Telegram chat_id"},
      {"discord blank token first", with([](auto& c) { c.remote.discord_bot_token = " "; c.remote.discord_channel_ids = ""; }),
       notify_entry(tasks::NotifyChannel::Discord, std::nullopt), "Discord Bot Token 未配置"},
      {"discord list starting with a comma", with([](auto& c) { c.remote.discord_channel_ids = ",x"; }),
       notify_entry(tasks::NotifyChannel::Discord, std::nullopt), "未配置 Discord 频道 ID"},
      {"email without @", config_, notify_entry(tasks::NotifyChannel::Email, "alice"), "通知目标不是有效邮箱"},
      {"email without target", config_, notify_entry(tasks::NotifyChannel::Email, std::nullopt),
       "通知目标不是有效邮箱"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto sent = deliver_notification(c.config, c.entry);
    if (!c.error) {
      EXPECT_TRUE(sent.has_value());
    } else {
      ASSERT_FALSE(sent.has_value());
      EXPECT_EQ(sent.error().message, c.error);
    }
  }
  EXPECT_TRUE(server_.requests().empty());
  // With an address, the SMTP settings are checked next (none are set here).
  const auto mailed = deliver_notification(config_, notify_entry(tasks::NotifyChannel::Email, "a@b.c"));
  ASSERT_FALSE(mailed.has_value());
  EXPECT_NE(mailed.error().message, "通知目标不是有效邮箱");
}

}  // namespace
}  // namespace zelt::remote
