#include "ai/tasks/notification_entry.hpp"

#include "base/record/record_keys.hpp"

namespace zelt::tasks {

std::size_t notification_entry_field_from_str(std::string_view key) {
  return record::field_position<NotificationEntry>(key);
}

Result<OutboxFile> outbox_file_from_json(std::string_view text) { return record::from_text<OutboxFile>(text); }

std::string outbox_file_to_json(const OutboxFile& file) { return record::to_text_pretty(file); }

}  // namespace zelt::tasks
