#include "ai/tasks/task_board.hpp"

#include <nlohmann/json.hpp>

#include "base/record/record_keys.hpp"

namespace zelt::tasks {

TaskItem new_task_board_item(std::string_view id, std::string_view title, const base::WallClock& clock) {
  TaskItem item;
  item.id = id;
  item.title = title;
  item.status = task_status::Pending{};
  item.created_at_secs = static_cast<std::int64_t>(base::unix_secs_at(clock()));
  return item;
}

std::size_t task_item_field_from_str(std::string_view key) { return record::field_position<TaskItem>(key); }

Result<std::size_t> task_status_variant_from_str(std::string_view name) {
  return record::variant_position<TaskStatus>(name);
}

ZELT_RECORD_CODEC_DEFINE(TaskStatus)
ZELT_RECORD_CODEC_DEFINE(TaskItem)
ZELT_RECORD_CODEC_DEFINE(BackgroundAgentStatus)

}  // namespace zelt::tasks
