// The keys of the task, workflow and watch records whose stores are built later (new task
// specifications, workflow files and schedules, notification policies, watches), in field order:
// the element order of each record's array form and the order in which its missing keys are
// checked. When the owning store declares the record with the record engine, it checks its
// declaration against the table here (static_assert(same_keys(record::declared_keys<R>(), kTable))), so
// readers that match keys without the engine (the YAML reader of workflow packs) cannot drift
// from the declared record.
//
// Every matcher gives the 0-based position of its key, or the table's size for any other key
// ("other", skipped with its value). Exact whole-text comparison; never fails.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "base/record/record_keys.hpp"

namespace zelt::tasks {

inline constexpr std::array<std::string_view, 25> kNewTaskSpecKeys{
    "name",        "agent_id",   "prompt",     "interval_minutes", "schedule",
    "run_on_create", "catch_up", "notify",     "notify_target",    "notify_policy",
    "triggers",    "max_retries", "timeout_secs", "run_policy",    "on_success",
    "on_failure",  "depends_on", "inject_upstream_output", "workflow_id", "automation_source",
    "priority",    "preemptible", "max_runtime_secs", "resources",  "budget"};

inline constexpr std::array<std::string_view, 3> kWorkflowScheduleKeys{"cron", "agent_id", "enabled"};

inline constexpr std::array<std::string_view, 4> kWorkflowFileKeys{"id", "description", "nodes", "schedule"};

// A node as written in a workflow file (JSON or YAML); the running graph's node adds its state.
inline constexpr std::array<std::string_view, 7> kWorkflowFileNodeKeys{
    "id", "agent_id", "task", "depends_on", "optional", "retry", "output_gates"};

inline constexpr std::array<std::string_view, 4> kNotificationPolicyKeys{
    "ack_required", "escalate_after_secs", "escalate_to", "max_attempts"};

inline constexpr std::array<std::string_view, 2> kWatchFixKeys{"command", "timeout_secs"};

inline constexpr std::array<std::string_view, 8> kWatchOnIssueKeys{
    "notify",   "severity",         "ack_required", "escalate_after_secs", "escalate_after_failures",
    "open_task", "auto_fix_enabled", "auto_fix"};

inline constexpr std::array<std::string_view, 5> kWatchSpecKeys{
    "probe", "criterion", "interval_secs", "cooldown_secs", "on_issue"};

// Whether a declared record's keys are exactly `table`, in order.
template <std::size_t N, std::size_t M>
constexpr bool same_keys(const std::array<std::string_view, N>& declared, const std::array<std::string_view, M>& table) {
  if (N != M) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (declared[i] != table[i]) return false;
  }
  return true;
}

std::size_t new_task_spec_field_from_str(std::string_view key);
std::size_t workflow_schedule_field_from_str(std::string_view key);
std::size_t workflow_file_field_from_str(std::string_view key);
std::size_t visit_workflow_node_field(std::string_view key);  // the keys of a workflow file's node
std::size_t notification_policy_field_from_str(std::string_view key);
std::size_t watch_fix_field_from_str(std::string_view key);
std::size_t visit_watch_on_issue_field(std::string_view key);
std::size_t watch_spec_field_from_str(std::string_view key);

}  // namespace zelt::tasks
