#include "ai/tasks/task_keys.hpp"

namespace zelt::tasks {

std::size_t new_task_spec_field_from_str(std::string_view key) { return record::key_position(kNewTaskSpecKeys, key); }
std::size_t workflow_schedule_field_from_str(std::string_view key) { return record::key_position(kWorkflowScheduleKeys, key); }
std::size_t workflow_file_field_from_str(std::string_view key) { return record::key_position(kWorkflowFileKeys, key); }
std::size_t visit_workflow_node_field(std::string_view key) { return record::key_position(kWorkflowFileNodeKeys, key); }
std::size_t notification_policy_field_from_str(std::string_view key) {
  return record::key_position(kNotificationPolicyKeys, key);
}
std::size_t watch_fix_field_from_str(std::string_view key) { return record::key_position(kWatchFixKeys, key); }
std::size_t visit_watch_on_issue_field(std::string_view key) { return record::key_position(kWatchOnIssueKeys, key); }
std::size_t watch_spec_field_from_str(std::string_view key) { return record::key_position(kWatchSpecKeys, key); }

}  // namespace zelt::tasks
