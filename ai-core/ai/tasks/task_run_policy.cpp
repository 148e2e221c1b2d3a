#include "ai/tasks/task_run_policy.hpp"

#include <nlohmann/json.hpp>

#include "base/record/debug_form.hpp"
#include "base/record/record_keys.hpp"

namespace zelt::tasks {

Result<TaskRunPolicy> task_run_policy_from_value(const nlohmann::json& value) {
  return record::from_json<TaskRunPolicy>(value);
}

std::size_t task_run_policy_field_from_str(std::string_view key) {
  return record::field_position<TaskRunPolicy>(key);
}

std::string auto_approve_mode_name(TaskAutoApproveMode mode) { return record::debug_form(mode); }

ZELT_RECORD_CODEC_DEFINE(TaskRunPolicy)

}  // namespace zelt::tasks
