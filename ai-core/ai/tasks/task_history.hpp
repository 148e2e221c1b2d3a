// The run history of all tasks as the task routes list it: every task folder's `history.jsonl`
// (written by the task store when a run is recorded), newest first, filtered and paged.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tasks/task_result.hpp"
#include "base/record/record.hpp"

namespace zelt::tasks {

struct TaskHistoryItem {
  std::string task_id;    // the name of the task's folder
  std::string task_name;  // the stored task's name, or the id when no stored task has it
  TaskResult result;
  bool operator==(const TaskHistoryItem&) const = default;
};
// One entry of a task's run history as the task tool answers it: an object of the three keys.
constexpr auto record_fields(record::of<TaskHistoryItem>) {
  using R = TaskHistoryItem;
  return record::describe<R>("TaskHistoryEntry", record::field("task_id", &R::task_id),
                             record::field("task_name", &R::task_name), record::field("result", &R::result));
}

// The results of every folder of `ai/tasks` (only `task_id`'s and only those whose `success` is
// `success`, when given), newest first by `completed_at` (equal times in folder and line order),
// `offset` items skipped, then at most `limit` (0 counts as 1, above 500 as 500). Folders without
// a readable history, plain files and lines that do not read add nothing.
std::vector<TaskHistoryItem> list_task_history(std::size_t limit, std::size_t offset,
                                               std::optional<std::string_view> task_id,
                                               std::optional<bool> success);

}  // namespace zelt::tasks
