// The readers of the organisation, task, skill, evaluation and plugin records among the rows of
// record_names_test.cpp, compiled in record_names_readers_test.cpp: the one file that instantiated
// the reader of every stored record took half a minute to compile, so about half of them are
// compiled apart.
#pragma once

#include "agent/cli/record_names_rows.hpp"
#include "ai/agent_org/merge_queue.hpp"
#include "ai/agent_org/org_definition.hpp"
#include "ai/agent_org/org_memory.hpp"
#include "ai/agent_org/org_usage.hpp"
#include "ai/agent_org/secondmate_job.hpp"
#include "ai/agent_org/team_room.hpp"
#include "ai/agent_org/teams/team_views.hpp"
#include "ai/agent_org/work_item.hpp"
#include "ai/evaluation/golden_trajectory.hpp"
#include "ai/evaluation/mock_reply.hpp"
#include "ai/evaluation/repo_map_cache.hpp"
#include "ai/mcp/plugins/plugin_market.hpp"
#include "ai/mcp/plugins/plugin_settings.hpp"
#include "ai/skills/files/skill_file.hpp"
#include "ai/skills/skill_audit.hpp"
#include "ai/skills/skill_registry.hpp"
#include "ai/skills/skill_stats.hpp"
#include "ai/tasks/automation/automation_draft.hpp"
#include "ai/tasks/execution_plan.hpp"
#include "ai/tasks/notification_entry.hpp"
#include "ai/tasks/notification_policy.hpp"
#include "ai/tasks/replay_record.hpp"
#include "ai/tasks/run_record.hpp"
#include "ai/tasks/task_history.hpp"
#include "ai/tasks/task_ledger.hpp"
#include "ai/tasks/task_schedule.hpp"
#include "ai/tasks/workflow/workflow_file.hpp"

// X(record) for each record whose reader is compiled apart.
#define ZELT_RECORD_NAMES_READ_APART(X) \
  X(agent_org::BindingFile) \
  X(agent_org::LocalSecondmateJob) \
  X(agent_org::MemoryFile) \
  X(agent_org::MergeQueueEntry) \
  X(agent_org::OrgApproval) \
  X(agent_org::OrgBudget) \
  X(agent_org::OrgChannel) \
  X(agent_org::OrgDefinition) \
  X(agent_org::OrgMemoryRecord) \
  X(agent_org::OrgRole) \
  X(agent_org::OrgRoutine) \
  X(agent_org::OrgUsage) \
  X(agent_org::RoomEvent) \
  X(agent_org::Secondmate) \
  X(agent_org::SecondmateHealth) \
  X(agent_org::SecondmateJobRequest) \
  X(agent_org::SecondmateJobResult) \
  X(agent_org::SecondmateJobStatus) \
  X(agent_org::SecondmateLimits) \
  X(agent_org::SecondmateUsage) \
  X(agent_org::TeamBinding) \
  X(agent_org::TeamBudgetView) \
  X(agent_org::TeamDetail) \
  X(agent_org::TeamMemberView) \
  X(agent_org::TeamProgress) \
  X(agent_org::TeamProgressReply) \
  X(agent_org::TeamSummary) \
  X(agent_org::TradingPolicy) \
  X(agent_org::WorkItem) \
  X(agent_org::WorkItemView) \
  X(evaluation::ExpectedOutcome) \
  X(evaluation::GoldenTrajectory) \
  X(evaluation::MockReply) \
  X(evaluation::MockRule) \
  X(evaluation::RepoMapCache) \
  X(evaluation::StepAssertion) \
  X(evaluation::TrajectoryStep) \
  X(mcp::MarketEntry) \
  X(mcp::MarketIndex) \
  X(mcp::PluginSettings) \
  X(skills::Skill) \
  X(skills::SkillAudit) \
  X(skills::SkillAuditFinding) \
  X(skills::SkillFrontMatter) \
  X(skills::SkillRegistry) \
  X(skills::SkillStats) \
  X(skills::SkillStatsStore) \
  X(tasks::AutomationDraft) \
  X(tasks::DraftBase) \
  X(tasks::DraftValidation) \
  X(tasks::ExecutionPlan) \
  X(tasks::LedgerEntry) \
  X(tasks::NotificationEntry) \
  X(tasks::NotificationPolicy) \
  X(tasks::OutboxFile) \
  X(tasks::ReplayRecord) \
  X(tasks::RunRecord) \
  X(tasks::TaskHistoryItem) \
  X(tasks::TaskSchedule) \
  X(tasks::TaskTrigger) \
  X(tasks::ValidationIssue) \
  X(tasks::WorkflowFile) \
  X(tasks::WorkflowFileNode) \
  X(tasks::WorkflowSchedule)

namespace zelt::record_names {

#define ZELT_RECORD_NAMES_EXTERN(R) extern template bool read_text_into<R>(record::TextReader&);
ZELT_RECORD_NAMES_READ_APART(ZELT_RECORD_NAMES_EXTERN)
#undef ZELT_RECORD_NAMES_EXTERN

}  // namespace zelt::record_names
