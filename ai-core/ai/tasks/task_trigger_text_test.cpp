// The one-line text form of every trigger variant and the display names of the notification
// channels, as run labels, event keys and recovery keys carry them.
#include "ai/tasks/task_trigger_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "ai/tasks/notification_entry.hpp"
#include "ai/tasks/notification_policy.hpp"
#include "ai/tasks/task_enums.hpp"
#include "ai/tasks/watch_spec.hpp"
#include "base/record/debug_form.hpp"

namespace zelt::tasks {
namespace {

TEST(TaskTriggerText, EveryVariantOnOneLineWithQuotedTextsAndOptionals) {
  namespace t = task_trigger;
  WatchOnIssue on_issue;
  on_issue.notify = {NotifyChannel::StatusBar, NotifyChannel::Email};
  on_issue.severity = NotificationSeverity::Warning;
  on_issue.auto_fix = {WatchFix{"make fix", 60}};
  const WatchSpec watch{WatchProbe{watch_probe::Http{"http://127.0.0.1:1/h", 5}}, WatchCriterion{watch_criterion::HttpStatus{200}},
                        30, 90, on_issue};
  const struct {
    const char* name;
    TaskTrigger trigger;
    const char* text;
  } cases[] = {
      {"a glob", t::FileSaved{"docs/*.md"}, R"(FileSaved { path_glob: "docs/*.md" })"},
      {"a glob with a quotation mark", t::FileSaved{"a\"b.md"}, R"(FileSaved { path_glob: "a\"b.md" })"},
      {"a Chinese glob", t::FileSaved{"文档/*.md"}, R"(FileSaved { path_glob: "文档/*.md" })"},
      {"escapes", t::FileSaved{std::string("\\ \n\r\t\x1b\x7f", 7) + std::string(1, '\0')},
       R"(FileSaved { path_glob: "\\ \n\r\t\u{1b}\u{7f}\0" })"},
      {"completion with success required", t::TaskCompleted{"t1", true, std::nullopt},
       R"(TaskCompleted { task_id: "t1", require_success: Some(true), success: None })"},
      {"completion of any outcome", t::TaskCompleted{"t1", std::nullopt, false},
       R"(TaskCompleted { task_id: "t1", require_success: None, success: Some(false) })"},
      {"git commit", t::GitCommit{}, "GitCommit"},
      {"remote message", t::RemoteMessage{}, "RemoteMessage"},
      {"webhook", t::Webhook{"h1", "s", std::nullopt, "body"},
       R"(Webhook { id: "h1", secret: "s", secret_hash: None, payload: Some("body") })"},
      {"health check", t::HealthCheck{"https://x.test/", 120, 10, 2, 204, 300, false, 503, "down"},
       R"(HealthCheck { url: "https://x.test/", interval_secs: 120, timeout_secs: 10, failure_threshold: 2, )"
       R"(expected_status: Some(204), cooldown_secs: 300, ok: Some(false), status: Some(503), error: Some("down") })"},
      {"watch", t::Watch{"w1", watch, true, std::nullopt},
       R"(Watch { id: "w1", spec: WatchSpec { probe: Http { url: "http://127.0.0.1:1/h", timeout_secs: 5 }, )"
       R"(criterion: HttpStatus { expected: 200 }, interval_secs: 30, cooldown_secs: 90, on_issue: WatchOnIssue { )"
       R"(notify: [StatusBar, Email], severity: Warning, ack_required: false, escalate_after_secs: 0, )"
       R"(escalate_after_failures: 0, open_task: true, auto_fix_enabled: false, )"
       R"(auto_fix: [WatchFix { command: "make fix", timeout_secs: 60 }] } }, issue: Some(true), evidence: None })"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(task_trigger_text(c.trigger), c.text);
  }
}

TEST(TaskTriggerText, ChannelsShowTheirDisplayNames) {
  const struct {
    NotifyChannel channel;
    const char* name;
  } cases[] = {{NotifyChannel::StatusBar, "StatusBar"},
               {NotifyChannel::Log, "Log"},
               {NotifyChannel::Telegram, "Telegram"},
               {NotifyChannel::Discord, "Discord"},
               {NotifyChannel::Email, "Email"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(notify_channel_name(c.channel), c.name);
    EXPECT_EQ(record::debug_form(c.channel), c.name);
  }
}

// The blocks a person configures a caller from: the webhook's address and its secret in full, the
// health check's address and thresholds, the watch's probe, interval and repair flag; no other kind.
TEST(DescribeTaskTriggers, WebhookHealthCheckAndWatchBlocksOnly) {
  namespace t = task_trigger;
  const WatchSpec watch{WatchProbe{watch_probe::Http{"http://127.0.0.1:1/h", 5}}, WatchCriterion{watch_criterion::HttpStatus{200}},
                        30, 90, WatchOnIssue{}};
  WatchSpec fixing = watch;
  fixing.on_issue.auto_fix_enabled = true;
  const char* const webhook_block = "\nWebhook: POST /api/tasks/triggers/h1\nSecret 请求头: X-Webhook-Secret: s3cr3t";
  const struct {
    const char* name;
    std::vector<TaskTrigger> triggers;
    std::string text;
  } cases[] = {
      {"no triggers", {}, ""},
      {"a webhook and a saved file", {t::Webhook{"h1", "s3cr3t", std::nullopt, std::nullopt}, t::FileSaved{"docs/*.md"}},
       webhook_block},
      {"kinds without a block", {t::FileSaved{"a"}, t::GitCommit{}, t::RemoteMessage{}, t::TaskCompleted{"t1", true, std::nullopt}},
       ""},
      {"a health check", {t::HealthCheck{"https://x.test/ping", 120, 10, 3, std::nullopt, 300, std::nullopt, std::nullopt, std::nullopt}},
       "\n健康检查: https://x.test/ping（每 120s，连续失败 3 次触发）"},
      {"a watch", {t::Watch{"w1", watch, std::nullopt, std::nullopt}},
       R"(
Watch: w1（probe=Http { url: "http://127.0.0.1:1/h", timeout_secs: 5 }，间隔 30s，自动修复=false）)"},
      {"a repairing watch after a webhook",
       {t::Webhook{"h1", "s3cr3t", std::nullopt, std::nullopt}, t::Watch{"w2", fixing, std::nullopt, std::nullopt}},
       std::string(webhook_block) +
           R"(
Watch: w2（probe=Http { url: "http://127.0.0.1:1/h", timeout_secs: 5 }，间隔 30s，自动修复=true）)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe_task_triggers(c.triggers), c.text);
  }
}

// The scheduling tool's answers to a notify_policy or a watch argument that does not read.
TEST(DescribeTaskTriggers, ArgumentErrorTextsCarryTheReadingError) {
  const auto policy = record::from_json<NotificationPolicy>(nlohmann::json::parse(R"({"max_attempts":"x"})"));
  ASSERT_FALSE(policy);
  EXPECT_EQ(notify_policy_error_text(policy.error()), "notify_policy 无效: " + policy.error().message);
  const auto watch = watch_spec_from_value(nlohmann::json(7));
  ASSERT_FALSE(watch);
  EXPECT_EQ(watch_error_text(watch.error()), "watch 无效: invalid type: integer `7`, expected struct WatchSpec");
}

}  // namespace
}  // namespace zelt::tasks
