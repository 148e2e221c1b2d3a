// The task store file `tasks.json`: every stored task, in store order, under the one key `tasks`.
// Read and written whole. A file that does not read fails whole, with the line and column of the
// fault (so the bad task is found by its line); the reader never repairs, and the store keeps an
// unreadable file aside rather than saving an empty list over it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ai/tasks/ai_task.hpp"
#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::tasks {

struct AiTaskStore {
  std::vector<AiTask> tasks;
  bool operator==(const AiTaskStore&) const = default;
};
constexpr auto record_fields(record::of<AiTaskStore>) {
  return record::describe<AiTaskStore>("AiTaskStore", record::field("tasks", &AiTaskStore::tasks));
}

// The whole text of a tasks.json; only white space may follow the record.
Result<AiTaskStore> ai_task_store_from_json(std::string_view text);

// The text of a tasks.json: indented by two spaces, each task's keys in field order.
std::string ai_task_store_to_json(const AiTaskStore& store);

}  // namespace zelt::tasks
