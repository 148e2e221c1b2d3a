// The names records carry in reader errors, and the number of fields their array form counts: for
// each stored record, the shortest array that fails names the record and its field count (a
// record whose fields all have defaults reads an empty array). Both texts reach users inside the
// messages of the stores that load these records. The desktop action, the plugin manifest and the
// tenant's MCP server entry, whose libraries the command line does not stand on yet, keep their
// rows beside their records.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/cli/record_names_readers_testing.hpp"
#include "agent/cli/record_names_rows.hpp"
#include "ai/agent_org/merge_queue.hpp"
#include "ai/agent_org/org_definition.hpp"
#include "ai/agent_org/org_memory.hpp"
#include "ai/agent_org/org_usage.hpp"
#include "ai/agent_org/secondmate_job.hpp"
#include "ai/agent_org/team_room.hpp"
#include "ai/agent_org/teams/team_views.hpp"
#include "ai/agent_org/work_item.hpp"
#include "ai/chat/app_state_snapshot.hpp"
#include "ai/conversation/conversation_snapshot.hpp"
#include "ai/conversation/delegation_records.hpp"
#include "ai/evaluation/golden_trajectory.hpp"
#include "ai/evaluation/mock_reply.hpp"
#include "ai/evaluation/repo_map_cache.hpp"
#include "ai/inbox/inbox_event.hpp"
#include "ai/ingress/intent_classifier.hpp"
#include "ai/mcp/plugins/plugin_market.hpp"
#include "ai/mcp/plugins/plugin_settings.hpp"
#include "ai/permissions/approval_ticket.hpp"
#include "ai/permissions/permission_auto_file.hpp"
#include "ai/permissions/permission_hook.hpp"
#include "ai/permissions/tool_grant.hpp"
#include "ai/provider/gate_edit.hpp"
#include "ai/provider/gate_input.hpp"
#include "ai/provider/ledgers/plan_ledger.hpp"
#include "ai/provider/managed/managed_ai.hpp"
#include "ai/skills/files/skill_file.hpp"
#include "ai/skills/skill_audit.hpp"
#include "ai/skills/skill_registry.hpp"
#include "ai/skills/skill_stats.hpp"
#include "ai/secret_guard/vault_backup.hpp"
#include "ai/secret_guard/vault_operations.hpp"
#include "ai/session/delegation/paused_item.hpp"
#include "ai/self_evolution/candidate.hpp"
#include "ai/self_evolution/deviation.hpp"
#include "ai/self_evolution/proposal.hpp"
#include "ai/task_workers/run_recovery.hpp"
#include "ai/tasks/automation/automation_draft.hpp"
#include "ai/tasks/execution_plan.hpp"
#include "ai/tasks/notification_entry.hpp"
#include "ai/tasks/notification_policy.hpp"
#include "ai/tasks/replay_record.hpp"
#include "ai/tasks/run_record.hpp"
#include "ai/tasks/task_history.hpp"
#include "ai/tasks/workflow/workflow_file.hpp"
#include "ai/tasks/task_ledger.hpp"
#include "ai/tasks/task_schedule.hpp"
#include "ai/tool_catalog/custom_tool_stats.hpp"
#include "ai/tool_catalog/execute/session_marker_tools.hpp"
#include "ai/tool_catalog/tool_record_keys.hpp"
#include "ai/verify_loop/verify_phase_result.hpp"
#include "ai/web/fetch_cache.hpp"
#include "ai/web_console/catalogs.hpp"
#include "base/record/record.hpp"

namespace zelt {
namespace {


TEST(RecordNames, ShortestFailingArrayNamesTheRecordAndItsFieldCount) {
  const record_names::Row rows[] = {
      // Stored records of the state, delegation and session codecs.
      {"ToolGrant", &record_names::read_error<permissions::ToolGrant>, "[]",
       "invalid length 0, expected struct ToolGrant with 9 elements at line 1 column 2"},
      {"GrantFile", &record_names::read_error<permissions::GrantFile>, "[]", ""},
      {"PasswordExportEnvelope", &record_names::read_error<secret_guard::PasswordExportEnvelope>, "[]",
       "invalid length 0, expected struct PasswordExportEnvelope with 5 elements at line 1 column 2"},
      {"PasswordExportEntry", &record_names::read_error<secret_guard::PasswordExportEntry>, "[]",
       "invalid length 0, expected struct PasswordExportEntry with 8 elements at line 1 column 2"},
      {"MockRule", &record_names::read_error<evaluation::MockRule>, "[]",
       "invalid length 0, expected struct MockRule with 2 elements at line 1 column 2"},
      {"MockReply::ToolCall", &record_names::read_error<evaluation::MockReply>, R"({"ToolCall":[]})",
       "invalid length 0, expected struct variant MockReply::ToolCall with 2 elements at line 1 column 14"},
      {"MockReply::RawToolCall", &record_names::read_error<evaluation::MockReply>, R"({"RawToolCall":[]})",
       "invalid length 0, expected struct variant MockReply::RawToolCall with 2 elements at line 1 column 17"},
      {"MockReply::HttpError", &record_names::read_error<evaluation::MockReply>, R"({"HttpError":[]})",
       "invalid length 0, expected struct variant MockReply::HttpError with 2 elements at line 1 column 15"},
      {"GoldenTrajectory", &record_names::read_error<evaluation::GoldenTrajectory>, "[]",
       "invalid length 0, expected struct GoldenTrajectory with 15 elements at line 1 column 2"},
      {"TrajectoryStep", &record_names::read_error<evaluation::TrajectoryStep>, "[]",
       "invalid length 0, expected struct TrajectoryStep with 3 elements at line 1 column 2"},
      {"StepAssertion", &record_names::read_error<evaluation::StepAssertion>, "[]",
       "invalid length 0, expected struct StepAssertion with 3 elements at line 1 column 2"},
      {"ExpectedOutcome", &record_names::read_error<evaluation::ExpectedOutcome>, "[]",
       "invalid length 0, expected struct ExpectedOutcome with 4 elements at line 1 column 2"},
      {"RepoMapCache", &record_names::read_error<evaluation::RepoMapCache>, "[]",
       "invalid length 0, expected struct RepoMapCache with 5 elements at line 1 column 2"},
      {"VerifyRun", &record_names::read_error<verify_loop::VerifyRun>, "[]",
       "invalid length 0, expected struct VerifyRun with 3 elements at line 1 column 2"},
      {"VerifyPhaseResult", &record_names::read_error<verify_loop::VerifyPhaseResult>, "[]",
       "invalid length 0, expected struct VerifyPhaseResult with 12 elements at line 1 column 2"},
      {"Deviation", &record_names::read_error<self_evolution::Deviation>, "[]",
       "invalid length 0, expected struct Deviation with 10 elements at line 1 column 2"},
      // Self-evolution: the candidate files with their gate results, the gate's exchange with its
      // child process, the level-2 cases and the code proposals. A short array names the first
      // missing field that has no default.
      {"Candidate", &record_names::read_error<self_evolution::Candidate>, "[]",
       "invalid length 0, expected struct Candidate with 24 elements at line 1 column 2"},
      {"CandidateEdit", &record_names::read_error<self_evolution::CandidateEdit>, "[]",
       "invalid length 2, expected struct CandidateEdit with 5 elements at line 1 column 2"},
      {"GateReport", &record_names::read_error<self_evolution::GateReport>, "[]",
       "invalid length 0, expected struct GateReport with 7 elements at line 1 column 2"},
      {"L2Report", &record_names::read_error<self_evolution::L2Report>, "[]",
       "invalid length 0, expected struct L2Report with 16 elements at line 1 column 2"},
      {"L2Case", &record_names::read_error<self_evolution::L2Case>, "[]",
       "invalid length 0, expected struct L2Case with 5 elements at line 1 column 2"},
      {"GateInput", &record_names::read_error<provider::GateInput>, "[]",
       "invalid length 0, expected struct GateInput with 10 elements at line 1 column 2"},
      {"GateOutcome", &record_names::read_error<provider::GateOutcome>, "[]",
       "invalid length 1, expected struct GateOutcome with 6 elements at line 1 column 2"},
      {"GateEdit", &record_names::read_error<provider::GateEdit>, "[]",
       "invalid length 2, expected struct GateEdit with 5 elements at line 1 column 2"},
      {"Proposal", &record_names::read_error<self_evolution::Proposal>, "[]",
       "invalid length 0, expected struct Proposal with 15 elements at line 1 column 2"},
      {"CiEvidence", &record_names::read_error<tasks::CiEvidence>, "[]",
       "invalid length 0, expected struct CiEvidence with 6 elements at line 1 column 2"},
      // Every key of the snapshot's decisions and summary chunks may be missing.
      {"DecisionEntry", &record_names::read_error<conversation::DecisionEntry>, "[]", ""},
      {"SummaryChunk", &record_names::read_error<conversation::SummaryChunk>, "[]", ""},
      {"AskUser", &record_names::read_error<tools::AskUser>, "[]",
       "invalid length 0, expected struct AskUser with 3 elements at line 1 column 2"},
      {"PausedItem", &record_names::read_error<delegation::PausedItem>, "[]",
       "invalid length 0, expected struct PausedItem with 34 elements at line 1 column 2"},
      {"PausedFile", &record_names::read_error<delegation::PausedFile>, "[]",
       "invalid length 0, expected struct PausedFile with 4 elements at line 1 column 2"},
      {"ToolUsageStore", &record_names::read_error<tools::ToolUsageStore>, "[]", ""},
      // Small state files of tools, skills and the permission gate; a record whose keys all
      // default names itself when the value is not a record at all.
      {"ToolUsage", &record_names::read_error<tools::ToolUsage>, "7",
       "invalid type: integer `7`, expected struct ToolUsage at line 1 column 1"},
      {"FetchCacheEntry", &record_names::read_error<web::FetchCacheEntry>, "[]",
       "invalid length 0, expected struct FetchCacheEntry with 3 elements at line 1 column 2"},
      {"permissions::Store", &record_names::read_error<permissions::Store>, "7",
       "invalid type: integer `7`, expected struct Store at line 1 column 1"},
      {"SkillStats", &record_names::read_error<skills::SkillStats>, "7",
       "invalid type: integer `7`, expected struct SkillStats at line 1 column 1"},
      {"SkillStatsStore", &record_names::read_error<skills::SkillStatsStore>, "[]", ""},
      {"SkillRegistry", &record_names::read_error<skills::SkillRegistry>, "[]",
       "invalid length 0, expected struct SkillRegistry with 3 elements at line 1 column 2"},
      {"Skill", &record_names::read_error<skills::Skill>, "[]",
       "invalid length 0, expected struct Skill with 9 elements at line 1 column 2"},
      {"SkillFrontMatter", &record_names::read_error<skills::SkillFrontMatter>, "7",
       "invalid type: integer `7`, expected struct SkillFrontMatter at line 1 column 1"},
      {"SkillAudit", &record_names::read_error<skills::SkillAudit>, "[]",
       "invalid length 0, expected struct SkillAudit with 6 elements at line 1 column 2"},
      {"SkillAuditFinding", &record_names::read_error<skills::SkillAuditFinding>, "[]",
       "invalid length 0, expected struct SkillAuditFinding with 2 elements at line 1 column 2"},
      {"SkillCatalogEntry", &record_names::read_error<web_console::SkillCatalogEntry>, "[]",
       "invalid length 0, expected struct SkillCatalogEntry with 7 elements at line 1 column 2"},
      {"ApprovalTicket", &record_names::read_error<permissions::ApprovalTicket>, "[]",
       "invalid length 0, expected struct ApprovalTicket with 15 elements at line 1 column 2"},
      {"PermissionHookSettings", &record_names::read_error<permissions::PermissionHookSettings>, "[]", ""},
      {"ManagedState", &record_names::read_error<provider::ManagedState>, "[]", ""},
      {"WorkSessionPin", &record_names::read_error<conversation::WorkSessionPin>, "[]",
       "invalid length 0, expected struct WorkSessionPin with 2 elements at line 1 column 2"},
      {"NotificationPolicy", &record_names::read_error<tasks::NotificationPolicy>, "[]", ""},
      {"NotificationEntry", &record_names::read_error<tasks::NotificationEntry>, "[]",
       "invalid length 0, expected struct NotificationEntry with 22 elements at line 1 column 2"},
      {"OutboxFile", &record_names::read_error<tasks::OutboxFile>, "[]", ""},
      // The plugin market's index files and their settings.
      {"MarketIndex", &record_names::read_error<mcp::MarketIndex>, "7",
       "invalid type: integer `7`, expected struct MarketIndex at line 1 column 1"},
      {"MarketEntry", &record_names::read_error<mcp::MarketEntry>, "[]",
       "invalid length 0, expected struct MarketEntry with 5 elements at line 1 column 2"},
      {"PluginSettings", &record_names::read_error<mcp::PluginSettings>, "[]", ""},
      // Workflow files and automation drafts; a short array counts the elements it read.
      {"WorkflowFile", &record_names::read_error<tasks::WorkflowFile>, "[]",
       "invalid length 0, expected struct WorkflowFile with 4 elements at line 1 column 2"},
      {"WorkflowFileNode", &record_names::read_error<tasks::WorkflowFileNode>, "[]",
       "invalid length 0, expected struct WorkflowFileNode with 7 elements at line 1 column 2"},
      {"WorkflowSchedule", &record_names::read_error<tasks::WorkflowSchedule>, "[]",
       "invalid length 0, expected struct WorkflowSchedule with 3 elements at line 1 column 2"},
      {"AutomationDraft", &record_names::read_error<tasks::AutomationDraft>, "[]",
       "invalid length 0, expected struct AutomationDraft with 16 elements at line 1 column 2"},
      {"DraftBase", &record_names::read_error<tasks::DraftBase>, "[]",
       "invalid length 0, expected struct DraftBase with 3 elements at line 1 column 2"},
      {"ValidationIssue", &record_names::read_error<tasks::ValidationIssue>, "[]",
       "invalid length 0, expected struct ValidationIssue with 5 elements at line 1 column 2"},
      {"DraftValidation", &record_names::read_error<tasks::DraftValidation>, "[]", ""},
      {"DelegationRecord", &record_names::read_error<conversation::DelegationRecord>, "[]",
       "invalid length 0, expected struct DelegationRecord with 10 elements at line 1 column 2"},
      {"ExecutionPlan", &record_names::read_error<tasks::ExecutionPlan>, "[]",
       "invalid length 1, expected struct ExecutionPlan with 7 elements at line 1 column 2"},
      // An organisation's files.
      {"OrgDefinition", &record_names::read_error<agent_org::OrgDefinition>, "[]",
       "invalid length 0, expected struct OrgDefinition with 15 elements at line 1 column 2"},
      {"OrgRole", &record_names::read_error<agent_org::OrgRole>, "[]",
       "invalid length 0, expected struct OrgRole with 10 elements at line 1 column 2"},
      {"OrgChannel", &record_names::read_error<agent_org::OrgChannel>, "[]",
       "invalid length 0, expected struct OrgChannel with 7 elements at line 1 column 2"},
      {"OrgRoutine", &record_names::read_error<agent_org::OrgRoutine>, "[]",
       "invalid length 0, expected struct OrgRoutine with 4 elements at line 1 column 2"},
      {"OrgApproval", &record_names::read_error<agent_org::OrgApproval>, "[]", ""},
      {"TradingPolicy", &record_names::read_error<agent_org::TradingPolicy>, "[]", ""},
      {"OrgBudget", &record_names::read_error<agent_org::OrgBudget>, "[]", ""},
      {"Secondmate", &record_names::read_error<agent_org::Secondmate>, "[]",
       "invalid length 0, expected struct Secondmate with 8 elements at line 1 column 2"},
      {"OrgUsage", &record_names::read_error<agent_org::OrgUsage>, "[]", ""},
      // The team views the `org` command prints and the team routes return.
      {"TeamSummary", &record_names::read_error<agent_org::TeamSummary>, "[]", ""},
      {"TeamDetail", &record_names::read_error<agent_org::TeamDetail>, "[]", ""},
      {"TeamProgressReply", &record_names::read_error<agent_org::TeamProgressReply>, "[]", ""},
      {"TeamProgress", &record_names::read_error<agent_org::TeamProgress>, "[]", ""},
      {"TeamMemberView", &record_names::read_error<agent_org::TeamMemberView>, "[]", ""},
      {"WorkItemView", &record_names::read_error<agent_org::WorkItemView>, "[]", ""},
      {"TeamBudgetView", &record_names::read_error<agent_org::TeamBudgetView>, "[]", ""},
      {"SecondmateLimits", &record_names::read_error<agent_org::SecondmateLimits>, "[]", ""},
      {"SecondmateJobRequest", &record_names::read_error<agent_org::SecondmateJobRequest>, "[]",
       "invalid length 0, expected struct SecondmateJobRequest with 17 elements at line 1 column 2"},
      {"LocalSecondmateJob", &record_names::read_error<agent_org::LocalSecondmateJob>, "[]",
       "invalid length 0, expected struct LocalSecondmateJob with 8 elements at line 1 column 2"},
      {"SecondmateUsage", &record_names::read_error<agent_org::SecondmateUsage>, "[]", ""},
      {"SecondmateJobResult", &record_names::read_error<agent_org::SecondmateJobResult>, "[]", ""},
      {"SecondmateJobStatus", &record_names::read_error<agent_org::SecondmateJobStatus>, "[]", ""},
      {"SecondmateHealth", &record_names::read_error<agent_org::SecondmateHealth>, "[]",
       "invalid length 0, expected struct SecondmateHealth with 4 elements at line 1 column 2"},
      {"WorkItem", &record_names::read_error<agent_org::WorkItem>, "[]",
       "invalid length 0, expected struct WorkItem with 31 elements at line 1 column 2"},
      {"MergeQueueEntry", &record_names::read_error<agent_org::MergeQueueEntry>, "[]",
       "invalid length 0, expected struct MergeQueueEntry with 10 elements at line 1 column 2"},
      {"BindingFile", &record_names::read_error<agent_org::BindingFile>, "[]", ""},
      {"TeamBinding", &record_names::read_error<agent_org::TeamBinding>, "[]",
       "invalid length 0, expected struct TeamBinding with 5 elements at line 1 column 2"},
      {"RoomEvent", &record_names::read_error<agent_org::RoomEvent>, "[]",
       "invalid length 0, expected struct RoomEvent with 5 elements at line 1 column 2"},
      {"MemoryFile", &record_names::read_error<agent_org::MemoryFile>, "[]",
       "invalid length 0, expected struct MemoryFile with 2 elements at line 1 column 2"},
      {"OrgMemoryRecord", &record_names::read_error<agent_org::OrgMemoryRecord>, "[]",
       "invalid length 0, expected struct OrgMemoryRecord with 12 elements at line 1 column 2"},
      // What a task run leaves: its run record and the lines of its idempotency ledger.
      {"RunRecord", &record_names::read_error<tasks::RunRecord>, "[]",
       "invalid length 0, expected struct RunRecord with 15 elements at line 1 column 2"},
      {"ReplayRecord", &record_names::read_error<tasks::ReplayRecord>, "[]",
       "invalid length 0, expected struct ReplayRecord with 10 elements at line 1 column 2"},
      {"RunRecoveryNotice", &record_names::read_error<task_workers::RunRecoveryNotice>, "[]",
       "invalid length 0, expected struct RunRecoveryNotice with 6 elements at line 1 column 2"},
      {"TaskHistoryEntry", &record_names::read_error<tasks::TaskHistoryItem>, "[]",
       "invalid length 0, expected struct TaskHistoryEntry with 3 elements at line 1 column 2"},
      {"tasks::LedgerEntry", &record_names::read_error<tasks::LedgerEntry>, "[]",
       "invalid length 0, expected struct LedgerEntry with 5 elements at line 1 column 2"},
      {"AppStateSnapshot", &record_names::read_error<chat::AppStateSnapshot>, "[]",
       "invalid length 0, expected struct AppStateSnapshot with 13 elements at line 1 column 2"},
      {"TabSnapshot", &record_names::read_error<chat::TabSnapshot>, "[]",
       "invalid length 0, expected struct TabSnapshot with 9 elements at line 1 column 2"},
      // The durable inbox's entry and its parts, which its journal reads from held members.
      {"InboxEntry", &record_names::read_error<inbox::InboxEntry>, "[]",
       "invalid length 0, expected struct InboxEntry with 23 elements at line 1 column 2"},
      {"InboxAttachment", &record_names::read_error<inbox::InboxAttachment>, "[]",
       "invalid length 0, expected struct InboxAttachment with 5 elements at line 1 column 2"},
      {"CorrectionSlot", &record_names::read_error<inbox::CorrectionSlot>, "[]",
       "invalid length 0, expected struct CorrectionSlot with 5 elements at line 1 column 2"},
      // Variants with fields, read from the held members of their kind-tagged object.
      {"TaskTrigger::FileSaved", &record_names::read_error<tasks::TaskTrigger>, R"(["file_saved"])",
       "invalid length 0, expected struct variant TaskTrigger::FileSaved with 1 element"},
      {"TaskTrigger::Webhook", &record_names::read_error<tasks::TaskTrigger>, R"(["webhook"])",
       "invalid length 0, expected struct variant TaskTrigger::Webhook with 4 elements"},
      {"TaskTrigger::HealthCheck", &record_names::read_error<tasks::TaskTrigger>, R"(["health_check"])",
       "invalid length 0, expected struct variant TaskTrigger::HealthCheck with 9 elements"},
      {"TaskTrigger::Watch", &record_names::read_error<tasks::TaskTrigger>, R"(["watch"])",
       "invalid length 0, expected struct variant TaskTrigger::Watch with 4 elements"},
      {"TaskTrigger::TaskCompleted", &record_names::read_error<tasks::TaskTrigger>, R"(["task_completed"])",
       "invalid length 0, expected struct variant TaskTrigger::TaskCompleted with 3 elements"},
      {"InboxEvent::Enqueue", &record_names::read_error<inbox::InboxEvent>, R"(["enqueue"])",
       "invalid length 0, expected struct variant InboxEvent::Enqueue with 1 element"},
      {"InboxEvent::Claim", &record_names::read_error<inbox::InboxEvent>, R"(["claim"])",
       "invalid length 0, expected struct variant InboxEvent::Claim with 4 elements"},
      {"InboxEvent::Consume", &record_names::read_error<inbox::InboxEvent>, R"(["consume"])",
       "invalid length 0, expected struct variant InboxEvent::Consume with 2 elements"},
      {"InboxEvent::Discard", &record_names::read_error<inbox::InboxEvent>, R"(["discard"])",
       "invalid length 0, expected struct variant InboxEvent::Discard with 3 elements"},
      {"InboxEvent::Reclaim", &record_names::read_error<inbox::InboxEvent>, R"(["reclaim"])",
       "invalid length 0, expected struct variant InboxEvent::Reclaim with 2 elements"},
      {"InboxEvent::Snapshot", &record_names::read_error<inbox::InboxEvent>, R"(["snapshot"])",
       "invalid length 0, expected struct variant InboxEvent::Snapshot with 1 element"},
      {"TaskSchedule::Interval", &record_names::read_error<tasks::TaskSchedule>, R"(["interval"])",
       "invalid length 0, expected struct variant TaskSchedule::Interval with 1 element"},
      {"TaskSchedule::Daily", &record_names::read_error<tasks::TaskSchedule>, R"(["daily"])",
       "invalid length 0, expected struct variant TaskSchedule::Daily with 3 elements"},
      {"TaskSchedule::Weekly", &record_names::read_error<tasks::TaskSchedule>, R"(["weekly"])",
       "invalid length 0, expected struct variant TaskSchedule::Weekly with 4 elements"},
      {"TaskSchedule::Cron", &record_names::read_error<tasks::TaskSchedule>, R"(["cron"])",
       "invalid length 0, expected struct variant TaskSchedule::Cron with 2 elements"},
      {"TaskSchedule::Once", &record_names::read_error<tasks::TaskSchedule>, R"(["once"])",
       "invalid length 0, expected struct variant TaskSchedule::Once with 2 elements"},
      // The intent classifier's reading of the model's answer.
      {"LlmIntentJson", &record_names::read_error<ingress::LlmIntentJson>, "[]",
       "invalid length 0, expected struct LlmIntentJson with 3 elements at line 1 column 2"},
  };
  record_names::expect_rows(rows);
}

// The skill record is declared by the skill registry, while the skill file reader matches the
// same keys with the tool catalogue's key table: both must agree on the keys and their order.
TEST(RecordNames, TheSkillRecordWritesTheKeysOfTheSkillKeyTable) {
  skills::Skill skill;
  skill.source_path = "/s/SKILL.md";
  const auto written = record::to_json<skills::Skill, nlohmann::ordered_json>(skill);
  std::vector<std::string> keys;
  for (const auto& member : written.items()) keys.push_back(member.key());
  EXPECT_EQ(keys, std::vector<std::string>(tools::kSkillKeys.begin(), tools::kSkillKeys.end()));
}

}  // namespace
}  // namespace zelt
