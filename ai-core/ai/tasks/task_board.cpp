#include "ai/tasks/task_board.hpp"

#include "ai/tasks/record_keys.hpp"

namespace zelt::tasks {

std::size_t task_item_field_from_str(std::string_view key) { return declared_field_position<TaskItem>(key); }

Result<std::size_t> task_status_variant_from_str(std::string_view name) {
  return declared_variant_position<TaskStatus>(name);
}

}  // namespace zelt::tasks
