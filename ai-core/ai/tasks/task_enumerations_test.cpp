// The enumerations of tasks, runs, notifications, plans and automation drafts against their stored
// words, one row each, and the variants that carry a text.
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "ai/tasks/ai_task.hpp"
#include "ai/tasks/automation/automation_draft.hpp"
#include "ai/tasks/notification_entry.hpp"
#include "ai/tasks/plan_step.hpp"
#include "ai/tasks/record_testing.hpp"
#include "ai/tasks/task_board.hpp"
#include "ai/tasks/task_enums.hpp"
#include "ai/tasks/task_run_policy.hpp"
#include "ai/tasks/watch_spec.hpp"
#include "base/testing/enumeration_words.hpp"

namespace zelt::tasks {
namespace {

using zelt::testing::expect_enumeration_words;
using zelt::testing::variant_read_result;

TEST(TaskEnumerations, EachReadsExactlyItsStoredWordsInOrder) {
  expect_enumeration_words<TaskPriority>({"low", "normal", "high"});
  expect_enumeration_words<CatchUpPolicy>({"skip", "run_once"});
  expect_enumeration_words<TaskAutoApproveMode>({"read_only", "configured", "none", "all"});
  expect_enumeration_words<RemoteApprovalMode>({"ask", "off"});
  expect_enumeration_words<RunStatus>({"running", "completed", "failed", "interrupted"});
  expect_enumeration_words<NotifyChannel>({"status_bar", "log", "telegram", "discord", "email"});
  expect_enumeration_words<NotificationSeverity>({"info", "warning", "critical"});
  expect_enumeration_words<NotificationStatus>({"queued", "sent", "failed", "acked", "skipped"});
  expect_enumeration_words<DraftKind>({"workflow", "task"});
  expect_enumeration_words<DraftStatus>({"draft", "approved", "rejected", "applied", "stale"});
  expect_enumeration_words<IssueLevel>({"error", "warning", "info"});
}

// What each holding record reads when the key is missing: the default word, or the refusal.
TEST(TaskEnumerations, TheDefaultsOfTheHoldingRecords) {
  const auto task = record::from_text<AiTask>(R"({"id":"t","name":"n","agent_id":"a","prompt":"p","interval_minutes":0,"enabled":false})");
  ASSERT_TRUE(task) << task.error().message;
  EXPECT_EQ(task->priority, TaskPriority::Normal);
  EXPECT_EQ(task->catch_up, CatchUpPolicy::Skip);
  EXPECT_EQ(task->run_policy.auto_approve, TaskAutoApproveMode::ReadOnly);
  EXPECT_EQ(task->run_policy.remote_approval, RemoteApprovalMode::Ask);
  const auto entry = record::from_text<NotificationEntry>(R"({"id":"n","channel":"log","title":"t","body":"b","created_at":0})");
  ASSERT_TRUE(entry) << entry.error().message;
  EXPECT_EQ(entry->severity, NotificationSeverity::Info);
  EXPECT_EQ(entry->status, NotificationStatus::Queued);
  EXPECT_EQ(record::from_text<WatchOnIssue>("{}")->severity, NotificationSeverity::Info);
  EXPECT_EQ(record::from_text<WatchSpec>(R"({"probe":{"kind":"read_file","path":"/p"}})")->on_issue.severity,
            NotificationSeverity::Warning);
  // A draft and a validation issue have no default for their words.
  EXPECT_EQ(testing::text_error<ValidationIssue>(R"({"code":"c","field":"f","message":"m"})"), "missing field `level`");
  EXPECT_EQ(testing::text_error<DraftBase>(R"({"id":"x","hash":"h"})"), "missing field `kind`");
}

// Plan steps and board entries: every name reads as a string and as a one-key object, except the
// ones that carry a reason, which take only the object with a text.
TEST(TaskEnumerations, StatusesWithAReasonTakeOnlyTheObjectForm) {
  const char* const kStep = "one of `Pending`, `InProgress`, `Completed`, `Skipped`, `Failed`";
  const char* const kTask = "one of `Pending`, `InProgress`, `Completed`, `Failed`, `Blocked`, `Obsolete`, `Unconfirmed`";
  const struct {
    const char* text;
    const char* step;  // StepStatus: "#index" or the error
    const char* task;  // TaskStatus
  } cases[] = {
      {R"("Pending")", "#0", "#0"},
      {R"({"Pending":null})", "#0", "#0"},
      {R"("InProgress")", "#1", "#1"},
      {R"("Completed")", "#2", "#2"},
      {R"("Skipped")", "#3", "unknown variant `Skipped`, expected ..."},
      {R"("Failed")", "invalid type: unit variant, expected newtype variant at line 1 column 8",
       "invalid type: unit variant, expected newtype variant at line 1 column 8"},
      {R"({"Failed":"tests red"})", "#4", "#3"},
      {R"("Blocked")", "unknown variant `Blocked`, expected ...", "invalid type: unit variant, expected newtype variant at line 1 column 9"},
      {R"({"Blocked":"waiting"})", "unknown variant `Blocked`, expected ...", "#4"},
      {R"({"Blocked":null})", "unknown variant `Blocked`, expected ...", "invalid type: null, expected a string at line 1 column 15"},
      {R"("Obsolete")", "unknown variant `Obsolete`, expected ...", "#5"},
      {R"("Unconfirmed")", "unknown variant `Unconfirmed`, expected ...", "#6"},
      {R"("pending")", "unknown variant `pending`, expected ...", "unknown variant `pending`, expected ..."},
      {R"("Pending ")", "unknown variant `Pending `, expected ...", "unknown variant `Pending `, expected ..."},
  };
  // "expected ..." stands for the row's list and the position after the closing quote.
  const auto spelled = [](std::string want, std::string_view list, std::string_view text) {
    const std::string dots = "expected ...";
    if (want.size() < dots.size() || want.compare(want.size() - dots.size(), dots.size(), dots) != 0) return want;
    want.replace(want.size() - dots.size(), dots.size(), "expected " + std::string(list));
    const std::size_t quote = text.find('"', 2);
    return want + " at line 1 column " + std::to_string(quote + 1);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(variant_read_result<StepStatus>(c.text), spelled(c.step, kStep, c.text));
    EXPECT_EQ(variant_read_result<TaskStatus>(c.text), spelled(c.task, kTask, c.text));
  }
  EXPECT_EQ(record::to_text_compact(TaskStatus(task_status::Blocked{"waiting"})), R"({"Blocked":"waiting"})");
  EXPECT_EQ(record::to_text_compact(StepStatus(step_status::Skipped{})), R"("Skipped")");
}

// A task's notify list: each element through the channel's reader; one unknown channel fails the list.
TEST(TaskEnumerations, ChannelListsReadElementByElement) {
  EXPECT_EQ(*record::from_text<std::vector<NotifyChannel>>("[]"), std::vector<NotifyChannel>{});
  EXPECT_EQ(*record::from_text<std::vector<NotifyChannel>>(R"(["log", {"email":null}])"),
            (std::vector<NotifyChannel>{NotifyChannel::Log, NotifyChannel::Email}));
  EXPECT_EQ(record::from_text<std::vector<NotifyChannel>>(R"(["log","sms"])").error().message,
            "unknown variant `sms`, expected one of `status_bar`, `log`, `telegram`, `discord`, `email` at line 1 column 12");
  EXPECT_EQ(record::from_text<std::set<NotifyChannel>>(R"(["email","log","email"])")->size(), 2u);
  // A word shared with another enumeration matches only in its own table.
  EXPECT_EQ(*record::from_text<DraftStatus>(R"({"approved":null})"), DraftStatus::Approved);
  EXPECT_EQ(record::from_text<RunStatus>(R"("Failed")").error().message,
            "unknown variant `Failed`, expected one of `running`, `completed`, `failed`, `interrupted` at line 1 column 8");
}

}  // namespace
}  // namespace zelt::tasks
