// The notification outbox `notification_outbox.json`: its notifications, each queued for a
// channel, delivered, retried, acknowledged, escalated or passed over. The four policy members of
// an entry are copied from the raising task's `NotificationPolicy` when the entry is queued. The
// outbox takes a file that is missing or does not read as empty state; the reader only fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tasks/notification_policy.hpp"
#include "ai/tasks/task_enums.hpp"
#include "ai/tasks/watch_spec.hpp"
#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::tasks {

// Where one notification stands: waiting for (another) attempt, delivered, given up, acknowledged
// by its reader, or dismissed. The first three are open: the entry can still be acknowledged,
// retried or dismissed.
enum class NotificationStatus : std::uint8_t { Queued, Sent, Failed, Acked, Skipped };
constexpr auto record_words(record::of<NotificationStatus>) {
  return record::words<NotificationStatus>("NotificationStatus", "queued", "sent", "failed", "acked", "skipped");
}

// Every key is written (absent optionals as null); `id`, `channel`, `title`, `body` and
// `created_at` are required on read, in both forms. A short array's error counts by position: the
// place of the first required value it does not reach.
struct NotificationEntry {
  std::string id;  // a UUID text
  std::optional<std::string> task_id;
  std::optional<std::string> task_name;
  NotifyChannel channel = NotifyChannel::StatusBar;
  std::optional<std::string> target;  // the recipient on the channel
  NotificationSeverity severity = NotificationSeverity::Info;
  std::string title;
  std::string body;
  std::optional<std::string> dedupe_key;  // entries with one key count as one notification
  bool ack_required = false;
  std::uint64_t escalate_after_secs = 0;
  std::vector<NotifyChannel> escalate_to;
  std::uint32_t max_attempts = 5;
  NotificationStatus status = NotificationStatus::Queued;
  std::uint32_t attempts = 0;
  std::int64_t next_attempt_at = 0;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::optional<std::int64_t> sent_at;
  std::optional<std::int64_t> acked_at;
  std::optional<std::int64_t> escalated_at;
  std::optional<std::string> last_error;
  bool operator==(const NotificationEntry&) const = default;
};
constexpr auto record_fields(record::of<NotificationEntry>) {
  using E = NotificationEntry;
  return record::describe<E>(
      "NotificationEntry", record::defaults, record::field("id", &E::id, record::required),
      record::field("task_id", &E::task_id), record::field("task_name", &E::task_name),
      record::field("channel", &E::channel, record::required), record::field("target", &E::target),
      record::field("severity", &E::severity), record::field("title", &E::title, record::required),
      record::field("body", &E::body, record::required), record::field("dedupe_key", &E::dedupe_key),
      record::field("ack_required", &E::ack_required), record::field("escalate_after_secs", &E::escalate_after_secs),
      record::field("escalate_to", &E::escalate_to), record::field("max_attempts", &E::max_attempts),
      record::field("status", &E::status), record::field("attempts", &E::attempts),
      record::field("next_attempt_at", &E::next_attempt_at), record::field("created_at", &E::created_at, record::required),
      record::field("updated_at", &E::updated_at), record::field("sent_at", &E::sent_at),
      record::field("acked_at", &E::acked_at), record::field("escalated_at", &E::escalated_at),
      record::field("last_error", &E::last_error));
}
ZELT_RECORD_CODEC_DECLARE(NotificationEntry);

// What a raiser (a task run, a watch, a budget alert) hands to the outbox to be queued.
struct NotificationRequest {
  std::string title;
  std::string body;
  std::vector<NotifyChannel> escalate_to;
  std::optional<std::string> task_id;
  std::optional<std::string> task_name;
  std::optional<std::string> target;
  std::optional<std::string> dedupe_key;
  std::uint64_t escalate_after_secs = 0;
  std::uint32_t max_attempts = 5;
  bool ack_required = false;
  NotificationSeverity severity = NotificationSeverity::Info;
  NotifyChannel channel = NotifyChannel::StatusBar;
  bool operator==(const NotificationRequest&) const = default;
};

// A request for `channel` with no task, target or dedupe key, severity info, five attempts.
NotificationRequest new_notification_request(NotifyChannel channel, std::string title, std::string body);

// The request marked as raised by the task `task_id` named `task_name`.
void set_notification_task(NotificationRequest& request, std::string_view task_id, std::string_view task_name);

// The channel's name in the dedupe keys and log lines of notifications: "StatusBar", "Log",
// "Telegram", "Discord" or "Email".
std::string_view notify_channel_name(NotifyChannel channel);

// A task's delivery policy on a request: acknowledgement and escalation channels copied, the
// escalation delay copied (3600 seconds when acknowledgement is required and the policy gives 0),
// the attempts raised to at least 1.
void apply_notification_policy(NotificationRequest& request, const NotificationPolicy& policy);

// The whole of `notification_outbox.json`; both keys may be missing, so a short array never fails.
struct OutboxFile {
  std::uint32_t version = 0;  // the outbox writes 1
  std::vector<NotificationEntry> entries;  // in the order they were queued
  bool operator==(const OutboxFile&) const = default;
};
constexpr auto record_fields(record::of<OutboxFile>) {
  return record::describe<OutboxFile>("OutboxFile", record::defaults, record::field("version", &OutboxFile::version),
                                      record::field("entries", &OutboxFile::entries));
}
ZELT_RECORD_CODEC_DECLARE(OutboxFile);

// The field position of an entry's key, or 22 for any other key (skipped with its value).
std::size_t notification_entry_field_from_str(std::string_view key);

// The whole text of a notification_outbox.json; only white space may follow the record.
Result<OutboxFile> outbox_file_from_json(std::string_view text);

// The text of a notification_outbox.json: indented by two spaces, every key of every entry written.
std::string outbox_file_to_json(const OutboxFile& file);

}  // namespace zelt::tasks
