#include "ai/scheduled_task/task_notify.hpp"

#include <vector>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include "ai/tasks/notification_entry.hpp"
#include "ai/tasks/task_store_testing.hpp"
#include "base/time.hpp"

namespace zelt::scheduled_task {
namespace {

using tasks::NotifyChannel;

// The outbox replaced by a slot that records what it is handed.
class TaskNotify : public tasks::testing::TaskStoreTest {
 protected:
  void SetUp() override {
    TaskStoreTest::SetUp();
    task = interval_task("t1");
    task.name = "日报";
    config.prompt_language = config::PromptLanguage::Zh;
    config.remote.telegram_bot_token = "tg-token";
    config.remote.discord_bot_token = "dc-token";
    result.completed_at = 1700000000;
    result.success = true;
    result.attempt = 1;
    result.output = "## 报告\n" + std::string(300, 'x');
  }
  std::optional<std::string> notify() {
    return notify_task_finished(task, config, result, [this](const tasks::NotificationRequest& request) {
      queued.push_back(request);
      return Result<std::string>("entry-id");
    });
  }

  tasks::AiTask task;
  config::AiConfig config;
  tasks::TaskResult result;
  std::vector<tasks::NotificationRequest> queued;
};

TEST_F(TaskNotify, AWaitingRunAnnouncesNothing) {
  task.notify = {NotifyChannel::StatusBar, NotifyChannel::Log, NotifyChannel::Telegram};
  task.notify_target = "42";
  result.waiting_approval = true;
  EXPECT_FALSE(notify());
  EXPECT_TRUE(queued.empty());
  EXPECT_EQ(log_count("「日报」"), 0u);
}

TEST_F(TaskNotify, TheChannelsInOrder) {
  task.notify = {NotifyChannel::StatusBar, NotifyChannel::Log, NotifyChannel::Telegram, NotifyChannel::Discord,
                 NotifyChannel::StatusBar};
  task.notify_target = " 42 ";
  task.notify_policy.ack_required = true;
  task.notify_policy.escalate_after_secs = 0;
  task.notify_policy.max_attempts = 0;
  task.notify_policy.escalate_to = {NotifyChannel::Email};
  result.success = false;
  result.error = "boom";
  // Two status-bar channels give one note.
  EXPECT_EQ(notify(), "定时任务「日报」失败: boom");
  EXPECT_EQ(log_count("「日报」失败 — ## 报告"), 1u) << log_text();
  ASSERT_EQ(queued.size(), 2u);
  const auto& telegram = queued[0];
  EXPECT_EQ(telegram.channel, NotifyChannel::Telegram);
  EXPECT_EQ(telegram.target, "42");
  EXPECT_EQ(telegram.task_id, "t1");
  EXPECT_EQ(telegram.task_name, "日报");
  EXPECT_EQ(telegram.severity, tasks::NotificationSeverity::Warning);
  EXPECT_EQ(telegram.title, "定时任务「日报」失败");
  const std::string time =
      base::local_time_text(base::WallTime(std::chrono::seconds(1700000000)), "%Y-%m-%d %H:%M:%S");
  EXPECT_EQ(telegram.body, fmt::format("错误: boom\n时间: {}\n\n{}", time, result.output));
  EXPECT_EQ(telegram.dedupe_key, "task:t1:1700000000:1:Telegram");
  // Acknowledgement without a delay escalates after an hour; no attempts count as one.
  EXPECT_TRUE(telegram.ack_required);
  EXPECT_EQ(telegram.escalate_after_secs, 3600u);
  EXPECT_EQ(telegram.max_attempts, 1u);
  EXPECT_EQ(telegram.escalate_to, std::vector<NotifyChannel>{NotifyChannel::Email});
  EXPECT_EQ(queued[1].dedupe_key, "task:t1:1700000000:1:Discord");
  EXPECT_EQ(queued[1].target, "42");
}

TEST_F(TaskNotify, TheChannelChecks) {
  struct Case {
    const char* name;
    NotifyChannel channel;
    const char* telegram_token;
    const char* discord_token;
    const char* discord_list;
    std::optional<std::string> target;
    const char* warn;    // the WARN reason, "" when queued
    const char* queued;  // the queued target
  };
  const Case cases[] = {
      {"telegram without a token", NotifyChannel::Telegram, " ", "d", "", "42", "Telegram Bot Token 未配置", ""},
      {"telegram without a chat", NotifyChannel::Telegram, "t", "d", "", " ", "未配置 Telegram chat_id（notify_target）",
       ""},
      {"discord without a token", NotifyChannel::Discord, "t", "", "1", "9", "Discord Bot Token 未配置", ""},
      {"discord from the configured list", NotifyChannel::Discord, "t", "d", " 123; 456", std::nullopt, "", "123"},
      {"discord list cut at a comma", NotifyChannel::Discord, "t", "d", "77,88", " ", "", "77"},
      {"discord without any channel", NotifyChannel::Discord, "t", "d", " ;5", std::nullopt, "未配置 Discord 频道 ID",
       ""},
      {"e-mail without SMTP settings", NotifyChannel::Email, "t", "d", "", "a@b.c",
       "SMTP 未就绪: SMTP 主机未配置。请到 AI 设置 → 电子邮件填写 SMTP 服务器，并点击「保存配置」。", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    queued.clear();
    task.notify = {c.channel};
    task.notify_target = c.target;
    config.remote.telegram_bot_token = c.telegram_token;
    config.remote.discord_bot_token = c.discord_token;
    config.remote.discord_channel_ids = c.discord_list;
    result.completed_at = 1700000000 + (&c - cases);  // a distinct line per case
    result.output = fmt::format("## 报告 {}\n{}", c.name, std::string(300, 'y'));
    EXPECT_FALSE(notify());
    if (*c.warn) {
      EXPECT_TRUE(queued.empty());
      EXPECT_EQ(log_count(fmt::format("任务「日报」通知未入队（{}）: {}", tasks::notify_channel_name(c.channel), c.warn)),
                1u)
          << log_text();
    } else {
      ASSERT_EQ(queued.size(), 1u);
      EXPECT_EQ(queued[0].target, c.queued);
    }
  }
}

// With SMTP settings that pass their check the mail is queued for the outbox, to the notify
// target when it is an address.
TEST_F(TaskNotify, EmailIsQueuedOnceTheSmtpSettingsPassTheirCheck) {
  task.notify = {NotifyChannel::Email};
  result.output = "## 日报\n" + std::string(300, 'y');
  config.email.smtp_host = "smtp.test.example";
  config.email.smtp_user = "agent@test.example";
  config.email.smtp_from = "agent@test.example";
  task.notify_target = " boss@test.example ";
  (void)notify();
  EXPECT_EQ(log_count("任务「日报」通知未入队（Email）: SMTP 未就绪: SMTP 密码未配置。"), 1u) << log_text();
  EXPECT_TRUE(queued.empty());

  config.email.smtp_pass = "secret";
  task.notify_target = "boss";
  (void)notify();
  EXPECT_EQ(log_count("任务「日报」通知未入队（Email）: notify_target 需为有效邮箱"), 1u) << log_text();
  EXPECT_TRUE(queued.empty());

  task.notify_target = " boss@test.example ";
  result.completed_at = 1700000100;
  (void)notify();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].channel, NotifyChannel::Email);
  EXPECT_EQ(queued[0].target, "boss@test.example");
  EXPECT_EQ(queued[0].title, "定时任务「日报」成功");
  EXPECT_EQ(queued[0].dedupe_key, "task:t1:1700000100:1:Email");
}

TEST_F(TaskNotify, EmailSkipsAndTheCurrentTime) {
  task.notify = {NotifyChannel::Email, NotifyChannel::Telegram};
  task.notify_target = "42";
  // A successful two-line announcement carries no report: no mail, said at INFO.
  result.output = "邮件已发送\n请查收";
  result.completed_at = 0;
  const auto before = base::unix_now_secs();
  EXPECT_FALSE(notify());
  const auto after = base::unix_now_secs();
  EXPECT_EQ(log_count("任务「日报」输出无实质报告正文，跳过通知邮件"), 1u) << log_text();
  // A completion time of 0 becomes the current time in the dedupe key.
  ASSERT_EQ(queued.size(), 1u);
  const std::string& key = *queued[0].dedupe_key;
  EXPECT_TRUE(key == fmt::format("task:t1:{}:1:Telegram", before) || key == fmt::format("task:t1:{}:1:Telegram", after))
      << key;
  // The same output of a failed run goes on to the mail check.
  result.success = false;
  EXPECT_FALSE(notify());
  EXPECT_EQ(log_count("任务「日报」通知未入队（Email）: SMTP 未就绪"), 1u) << log_text();
  // A digest already mailed by the run skips the status mail.
  result.digest_emailed = true;
  EXPECT_FALSE(notify());
  EXPECT_EQ(log_count("任务「日报」已通过 send_email 发信，跳过状态通知邮件"), 1u);
}

TEST_F(TaskNotify, EnglishTextsAndAFailedQueue) {
  config.prompt_language = config::PromptLanguage::En;
  task.notify = {NotifyChannel::StatusBar, NotifyChannel::Telegram};
  task.notify_target = "42";
  result.success = false;
  EXPECT_EQ(notify(), "Scheduled task \"日报\" failed: Unknown error");
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].title, "Scheduled task \"日报\" failed");
  EXPECT_TRUE(queued[0].body.starts_with("Time: ")) << queued[0].body;
  result.success = true;
  EXPECT_EQ(notify_task_finished(task, config, result,
                                 [](const tasks::NotificationRequest&) -> Result<std::string> {
                                   return std::unexpected(Error{"disk full"});
                                 }),
            "Scheduled task \"日报\" completed");
  EXPECT_EQ(log_count("任务「日报」通知入队失败: disk full"), 1u) << log_text();
}

TEST_F(TaskNotify, AQueuedTelegramReportIsRecordedForTheChatsTeamRoom) {
  std::vector<std::string> recorded;
  install_task_result_room_recorder([&](const config::AiConfig& seen, std::string_view source, std::string_view text) {
    EXPECT_EQ(seen.remote.telegram_bot_token, "tg-token");
    recorded.push_back(std::string(source) + " " + std::string(text));
  });
  task.notify = {NotifyChannel::Telegram, NotifyChannel::Discord, NotifyChannel::Log};
  task.notify_target = " 42 ";
  (void)notify();
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(recorded, std::vector<std::string>{"telegram:42 " + queued[0].title + "\n\n" + queued[0].body});

  // A report that did not queue, or a run that waits for an approval, is not recorded.
  recorded.clear();
  (void)notify_task_finished(task, config, result, [](const tasks::NotificationRequest&) -> Result<std::string> {
    return std::unexpected(Error{"disk full"});
  });
  result.waiting_approval = true;
  (void)notify();
  EXPECT_TRUE(recorded.empty());
  install_task_result_room_recorder(nullptr);
}

}  // namespace
}  // namespace zelt::scheduled_task
