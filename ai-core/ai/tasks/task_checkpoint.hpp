// What a task run leaves behind so that an interrupted run can be resumed (the task folder's
// checkpoint.json). Written as pretty JSON text with all eight keys (absent optional texts as
// null), read back on the text road. In the array form `reason`, `partial_output` and
// `resume_context` may be left off, `updated_at` may not.
#pragma once

#include <cstdint>
#include <filesystem>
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

// The task's checkpoint: `checkpoint.json` in its folder, at most one per task, so that the next
// run can resume an unfinished one. Ids outside the task file rule (task_files.hpp) have none:
// nothing is saved, loaded or deleted. No lock is taken; each write replaces the file atomically.
// Write failures are logged under "ai.tasks" and otherwise ignored; read failures count as absent.
std::optional<std::filesystem::path> task_checkpoint_path(std::string_view task_id);
// A fresh "running" checkpoint at the start of a run, replacing any earlier one.
void save_task_checkpoint(std::string_view task_id, std::string_view conversation_id, std::string_view prompt);
// After a run that did not succeed: "interrupted", with the reason and the redacted output.
void mark_task_checkpoint_interrupted(std::string_view task_id, std::string_view reason,
                                      std::string_view partial_output);
// Appends a redacted block to the resume context, blocks separated by an empty line.
void append_checkpoint_context(std::string_view task_id, std::string_view text);
// None for a missing or unreadable file, one naming another task or without a conversation.
std::optional<TaskCheckpoint> load_task_checkpoint(std::string_view task_id);
bool has_task_checkpoint(std::string_view task_id);
void clear_task_checkpoint(std::string_view task_id);
// Deletes the idempotency journal too; whether a checkpoint file was deleted.
bool discard_task_checkpoint(std::string_view task_id);
// Writes `checkpoint` at `path` (folders made), pretty and atomically; the failure's text.
Result<void> write_task_checkpoint(const std::filesystem::path& path, const TaskCheckpoint& checkpoint);

}  // namespace zelt::tasks
