#include "ai/tasks/pending_task_tool_confirm.hpp"

#include <nlohmann/json.hpp>

#include "base/record/record_keys.hpp"

namespace zelt::tasks {

std::size_t pending_task_tool_confirm_field_from_str(std::string_view key) {
  return record::field_position<PendingTaskToolConfirm>(key);
}

Result<PendingTaskToolConfirm> pending_task_tool_confirm_from_json(std::string_view line) {
  return record::from_text<PendingTaskToolConfirm>(line);
}

std::optional<std::string> pending_confirm_to_line(const PendingTaskToolConfirm& confirm) {
  nlohmann::json object = record::to_json(confirm);
  if (confirm.args_enc && !confirm.args_enc->empty()) object[std::string(kPendingArgsEncKey)] = *confirm.args_enc;
  try {
    return object.dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

ZELT_RECORD_CODEC_DEFINE(PendingTaskToolConfirm)

}  // namespace zelt::tasks
