#include "ai/tasks/task_result.hpp"

#include <nlohmann/json.hpp>

#include "log/redaction.hpp"

namespace zelt::tasks {

Result<TaskResult> task_result_from_json(std::string_view text) { return record::from_text<TaskResult>(text); }

Result<void> append_task_history_line(const std::filesystem::path& file, const TaskResult& result) {
  return log::append_redacted_line(file, record::to_text_compact(result));
}

ZELT_RECORD_CODEC_DEFINE(TaskResult)

}  // namespace zelt::tasks
