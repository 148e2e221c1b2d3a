// The outcome of one finished run of a stored task: newest first in the task's `recent_results`,
// and one line of the task's run history. Every key is always written (`error` as null when the
// run had none); only `completed_at`, `output` and `success` are required on read, in both forms.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::tasks {

struct TaskResult {
  std::int64_t completed_at = 0;  // Unix seconds; becomes the task's `last_run_at`
  std::string output;             // the run's final output
  bool success = false;
  std::uint64_t duration_ms = 0;
  std::uint32_t attempt = 0;  // which attempt of the run this was
  std::optional<std::string> error;
  bool digest_emailed = false;
  bool waiting_approval = false;  // the run stopped with tool calls waiting for approval
  std::uint32_t prompt_tokens = 0;
  std::uint32_t completion_tokens = 0;
  std::uint32_t total_tokens = 0;
  double cost_usd = 0.0;  // US dollars; carried as given, unchecked
  bool operator==(const TaskResult&) const = default;
};
constexpr auto record_fields(record::of<TaskResult>) {
  using R = TaskResult;
  return record::describe<R>(
      "TaskResult", record::defaults, record::field("completed_at", &R::completed_at, record::required),
      record::field("output", &R::output, record::required), record::field("success", &R::success, record::required),
      record::field("duration_ms", &R::duration_ms), record::field("attempt", &R::attempt),
      record::field("error", &R::error), record::field("digest_emailed", &R::digest_emailed),
      record::field("waiting_approval", &R::waiting_approval), record::field("prompt_tokens", &R::prompt_tokens),
      record::field("completion_tokens", &R::completion_tokens), record::field("total_tokens", &R::total_tokens),
      record::field("cost_usd", &R::cost_usd));
}
ZELT_RECORD_CODEC_DECLARE(TaskResult);

// One line of a task's history.jsonl (or any one result text); only white space may follow it.
Result<TaskResult> task_result_from_json(std::string_view text);

// Appends `result` to the history file `file` as one line through the redacting line writer:
// secrets in its texts are masked, and the keys stand in byte order. Errors carry the operating
// system's message. Any thread.
Result<void> append_task_history_line(const std::filesystem::path& file, const TaskResult& result);

}  // namespace zelt::tasks
