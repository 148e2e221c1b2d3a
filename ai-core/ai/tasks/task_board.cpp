#include "ai/tasks/task_board.hpp"

#include "base/record/record_keys.hpp"

namespace zelt::tasks {

std::size_t task_item_field_from_str(std::string_view key) { return record::field_position<TaskItem>(key); }

Result<std::size_t> task_status_variant_from_str(std::string_view name) {
  return record::variant_position<TaskStatus>(name);
}

}  // namespace zelt::tasks
