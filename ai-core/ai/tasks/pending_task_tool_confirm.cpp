#include "ai/tasks/pending_task_tool_confirm.hpp"

#include "base/record/json_writer.hpp"
#include "base/record/record_keys.hpp"

namespace zelt::tasks {

std::size_t pending_task_tool_confirm_field_from_str(std::string_view key) {
  return record::field_position<PendingTaskToolConfirm>(key);
}

Result<PendingTaskToolConfirm> pending_task_tool_confirm_from_json(std::string_view line) {
  return record::from_text<PendingTaskToolConfirm>(line);
}

std::string pending_task_tool_confirm_to_line(const PendingTaskToolConfirm& confirm) {
  std::string line = record::to_text_compact(confirm);
  if (!confirm.args_enc) return line;
  // The record writer never writes the encrypted arguments, so the queue's line adds them as its
  // last member; readers match keys in any order.
  line.pop_back();  // the closing brace of the object
  line += ',';
  record::append_json_string(line, kPendingArgsEncKey);
  line += ':';
  record::append_json_string(line, *confirm.args_enc);
  line += '}';
  return line;
}

}  // namespace zelt::tasks
