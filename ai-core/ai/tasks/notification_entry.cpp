#include "ai/tasks/notification_entry.hpp"

#include <nlohmann/json.hpp>

#include "base/record/record_keys.hpp"

namespace zelt::tasks {

std::size_t notification_entry_field_from_str(std::string_view key) {
  return record::field_position<NotificationEntry>(key);
}

Result<OutboxFile> outbox_file_from_json(std::string_view text) { return record::from_text<OutboxFile>(text); }

std::string outbox_file_to_json(const OutboxFile& file) { return record::to_text_pretty(file); }

NotificationRequest new_notification_request(NotifyChannel channel, std::string title, std::string body) {
  NotificationRequest request;
  request.channel = channel;
  request.title = std::move(title);
  request.body = std::move(body);
  return request;
}

void set_notification_task(NotificationRequest& request, std::string_view task_id, std::string_view task_name) {
  request.task_id = std::string(task_id);
  request.task_name = std::string(task_name);
}

std::string_view notify_channel_name(NotifyChannel channel) {
  switch (channel) {
    case NotifyChannel::StatusBar: return "StatusBar";
    case NotifyChannel::Log: return "Log";
    case NotifyChannel::Telegram: return "Telegram";
    case NotifyChannel::Discord: return "Discord";
    case NotifyChannel::Email: break;
  }
  return "Email";
}

void apply_notification_policy(NotificationRequest& request, const NotificationPolicy& policy) {
  request.ack_required = policy.ack_required;
  request.escalate_to = policy.escalate_to;
  request.escalate_after_secs =
      policy.escalate_after_secs == 0 && policy.ack_required ? 3600 : policy.escalate_after_secs;
  request.max_attempts = policy.max_attempts < 1 ? 1 : policy.max_attempts;
}

ZELT_RECORD_CODEC_DEFINE(NotificationEntry)
ZELT_RECORD_CODEC_DEFINE(OutboxFile)

}  // namespace zelt::tasks
