// The one-line text form of every trigger variant and the display names of the notification
// channels, as run labels, event keys and recovery keys carry them.
#include "ai/tasks/task_trigger_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ai/tasks/notification_entry.hpp"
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

}  // namespace
}  // namespace zelt::tasks
