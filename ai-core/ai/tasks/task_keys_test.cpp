#include "ai/tasks/task_keys.hpp"

#include <gtest/gtest.h>

#include "ai/tasks/health_check_view.hpp"
#include "ai/tasks/notification_entry.hpp"
#include "ai/tasks/pending_task_tool_confirm.hpp"
#include "ai/tasks/task_budget.hpp"
#include "ai/tasks/task_run_policy.hpp"
#include "ai/tasks/watch_state.hpp"
#include "ai/tasks/workflow/workflow_dag.hpp"

namespace zelt::tasks {
namespace {

using Matcher = std::size_t (*)(std::string_view);

// One row per record: its matcher and its keys in field order.
struct KeyTable {
  const char* record;
  Matcher match;
  std::vector<std::string_view> keys;
};

std::vector<KeyTable> tables() {
  return {
      {"TaskRunPolicy", task_run_policy_field_from_str,
       {"auto_approve", "tool_allowlist", "tool_denylist", "queue_high_risk", "allow_all_tools", "remote_approval",
        "max_pending_approvals", "approval_source", "worktree_isolation"}},
      {"NewTaskSpec", new_task_spec_field_from_str, {kNewTaskSpecKeys.begin(), kNewTaskSpecKeys.end()}},
      {"TaskBudget", task_budget_field_from_str, {"max_cost_usd", "max_tokens", "warn_at_percent", "pause_on_exceed"}},
      {"WorkflowSchedule", workflow_schedule_field_from_str, {"cron", "agent_id", "enabled"}},
      {"WorkflowFile", workflow_file_field_from_str, {"id", "description", "nodes", "schedule"}},
      {"WorkflowFileNode", visit_workflow_node_field,
       {"id", "agent_id", "task", "depends_on", "optional", "retry", "output_gates"}},
      {"WorkflowDag", workflow_dag_field_from_str, {"id", "nodes", "run_id"}},
      {"WorkflowNode", workflow_node_field_from_str,
       {"id", "agent_id", "task", "depends_on", "status", "result_summary", "optional", "retry", "retry_used",
        "output_gates"}},
      {"NotificationPolicy", notification_policy_field_from_str,
       {"ack_required", "escalate_after_secs", "escalate_to", "max_attempts"}},
      {"WatchFix", watch_fix_field_from_str, {"command", "timeout_secs"}},
      {"WatchOnIssue", visit_watch_on_issue_field,
       {"notify", "severity", "ack_required", "escalate_after_secs", "escalate_after_failures", "open_task",
        "auto_fix_enabled", "auto_fix"}},
      {"WatchSpec", watch_spec_field_from_str, {"probe", "criterion", "interval_secs", "cooldown_secs", "on_issue"}},
      {"HealthCheckView", health_check_view_field_from_str,
       {"url", "next_run_at", "last_run_at", "last_ok", "last_status", "last_error", "consecutive_failures",
        "last_fired_at"}},
      {"WatchView", watch_view_field_from_str,
       {"id", "next_run_at", "last_run_at", "last_ok", "last_probe", "last_error", "consecutive_issues",
        "last_fired_at"}},
      {"NotificationEntry", notification_entry_field_from_str,
       {"id", "task_id", "task_name", "channel", "target", "severity", "title", "body", "dedupe_key", "ack_required",
        "escalate_after_secs", "escalate_to", "max_attempts", "status", "attempts", "next_attempt_at", "created_at",
        "updated_at", "sent_at", "acked_at", "escalated_at", "last_error"}},
      {"PendingTaskToolConfirm", pending_task_tool_confirm_field_from_str,
       {"id", "task_id", "task_name", "tool_name", "args", "args_enc", "summary", "workspace", "created_at",
        "approval_sources", "expires_at", "origin", "args_hash", "session_org_id", "notified_at"}},
  };
}

TEST(TaskRecordKeys, EveryKeyMatchesItsPositionAndNothingElseMatches) {
  for (const KeyTable& t : tables()) {
    SCOPED_TRACE(t.record);
    for (std::size_t i = 0; i < t.keys.size(); ++i) {
      EXPECT_EQ(t.match(t.keys[i]), i) << t.keys[i];
      // Case, blanks, prefixes and extensions are other keys.
      std::string upper(t.keys[i]);
      upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
      for (const std::string& near : {upper, " " + std::string(t.keys[i]), std::string(t.keys[i]) + " ",
                                      std::string(t.keys[i].substr(0, t.keys[i].size() - 1)), std::string(t.keys[i]) + "s"}) {
        const std::size_t got = t.match(near);
        // A near miss may only match when it is itself a key of the same record.
        if (got != t.keys.size()) {
          EXPECT_EQ(t.keys[got], near);
        }
      }
    }
    EXPECT_EQ(t.match(""), t.keys.size());
  }
}

TEST(TaskRecordKeys, SharedAndSeparateKeysOfNeighbouringRecords) {
  const auto other = [](Matcher m, std::string_view key, std::size_t count) { return m(key) == count; };
  for (std::string_view key : {"retry_used", "status", "result_summary"}) {
    EXPECT_TRUE(other(visit_workflow_node_field, key, 7)) << key;
    EXPECT_LT(workflow_node_field_from_str(key), 10u) << key;
  }
  EXPECT_EQ(workflow_file_field_from_str("id"), workflow_dag_field_from_str("id"));
  EXPECT_EQ(workflow_file_field_from_str("nodes"), 2u);
  EXPECT_EQ(workflow_dag_field_from_str("nodes"), 1u);
  EXPECT_TRUE(other(workflow_dag_field_from_str, "schedule", 3));
  EXPECT_TRUE(other(workflow_file_field_from_str, "run_id", 4));
  for (std::string_view key : {"escalate_after_failures", "open_task", "auto_fix_enabled", "auto_fix"}) {
    EXPECT_TRUE(other(notification_policy_field_from_str, key, 4)) << key;
  }
  EXPECT_EQ(notification_policy_field_from_str("ack_required"), 0u);
  EXPECT_EQ(visit_watch_on_issue_field("ack_required"), 2u);
  EXPECT_EQ(new_task_spec_field_from_str("schedule"), 4u);
  EXPECT_EQ(workflow_file_field_from_str("schedule"), 3u);
  EXPECT_TRUE(other(workflow_file_field_from_str, "interval_minutes", 4));
  for (std::string_view key : {"Cron", "agentId", "AGENT_ID", "Enabled"}) {
    EXPECT_TRUE(other(workflow_schedule_field_from_str, key, 3)) << key;
  }
}

TEST(TaskRecordKeys, DeclaredRecordsAgreeWithTheirKeyTables) {
  static_assert(same_keys(record::declared_keys<WorkflowNode>(),
                          std::array<std::string_view, 10>{"id", "agent_id", "task", "depends_on", "status",
                                                           "result_summary", "optional", "retry", "retry_used",
                                                           "output_gates"}));
  static_assert(!same_keys(record::declared_keys<WorkflowNode>(), kWorkflowFileNodeKeys));
  static_assert(!same_keys(record::declared_keys<TaskBudget>(), kNotificationPolicyKeys));
  SUCCEED();
}

}  // namespace
}  // namespace zelt::tasks
