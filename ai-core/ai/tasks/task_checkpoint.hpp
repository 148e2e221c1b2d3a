// What a task run leaves behind so that an interrupted run can be resumed (the task folder's
// checkpoint.json). Written as pretty JSON text with all eight keys (absent optional texts as
// null), read back on the text road. In the array form `reason`, `partial_output` and
// `resume_context` may be left off, `updated_at` may not.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::tasks {

struct TaskCheckpoint {
  std::string task_id;
  std::string conversation_id;  // the conversation of the interrupted run
  std::string prompt;
  std::string status;  // the run's state when the checkpoint was written
  std::optional<std::string> reason;
  std::string partial_output;  // output produced before the run stopped
  std::optional<std::string> resume_context;  // handed to the resumed run
  std::int64_t updated_at = 0;
  bool operator==(const TaskCheckpoint&) const = default;
};
constexpr auto record_fields(record::of<TaskCheckpoint>) {
  using C = TaskCheckpoint;
  return record::describe<C>(
      "TaskCheckpoint", record::field("task_id", &C::task_id), record::field("conversation_id", &C::conversation_id),
      record::field("prompt", &C::prompt), record::field("status", &C::status), record::field("reason", &C::reason, record::default_value),
      record::field("partial_output", &C::partial_output, record::default_value),
      record::field("resume_context", &C::resume_context, record::default_value), record::field("updated_at", &C::updated_at));
}

// The whole text of a checkpoint.json; only white space may follow the record.
Result<TaskCheckpoint> task_checkpoint_from_json(std::string_view text);

}  // namespace zelt::tasks
