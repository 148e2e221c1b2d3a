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

#include "ai/agent_org/merge_queue.hpp"
#include "ai/agent_org/org_definition.hpp"
#include "ai/agent_org/org_memory.hpp"
#include "ai/agent_org/org_usage.hpp"
#include "ai/agent_org/secondmate_job.hpp"
#include "ai/agent_org/team_room.hpp"
#include "ai/agent_org/work_item.hpp"
#include "ai/chat/app_state_snapshot.hpp"
#include "ai/chat/chat_message.hpp"
#include "ai/chat/ui_message.hpp"
#include "ai/checkpoints/checkpoint_store.hpp"
#include "ai/config/agent_init_config.hpp"
#include "ai/config/agent_profile.hpp"
#include "ai/config/api_profile.hpp"
#include "ai/config/api_provider.hpp"
#include "ai/config/correction_settings.hpp"
#include "ai/config/light_mode_snapshot.hpp"
#include "ai/config/mcp_server_config.hpp"
#include "ai/config/media_api_settings.hpp"
#include "ai/config/model_pricing.hpp"
#include "ai/config/model_routing_settings.hpp"
#include "ai/config/report_settings.hpp"
#include "ai/config/self_config_journal.hpp"
#include "ai/config/self_evolution_config.hpp"
#include "ai/config/team_settings.hpp"
#include "ai/config/token_limits.hpp"
#include "ai/conversation/conversation_index.hpp"
#include "ai/conversation/conversation_meta.hpp"
#include "ai/conversation/conversation_snapshot.hpp"
#include "ai/conversation/delegation_records.hpp"
#include "ai/conversation/turn_journal.hpp"
#include "ai/evaluation/golden_trajectory.hpp"
#include "ai/evaluation/mock_reply.hpp"
#include "ai/evaluation/repo_map_cache.hpp"
#include "ai/inbox/inbox_event.hpp"
#include "ai/permissions/approval_ticket.hpp"
#include "ai/permissions/permission_auto_file.hpp"
#include "ai/permissions/permission_hook.hpp"
#include "ai/permissions/tool_grant.hpp"
#include "ai/provider/call_model.hpp"
#include "ai/provider/gate_edit.hpp"
#include "ai/provider/ledgers/plan_ledger.hpp"
#include "ai/provider/ledgers/usage_ledger.hpp"
#include "ai/provider/managed/managed_ai.hpp"
#include "ai/provider/routing/model_router.hpp"
#include "ai/provider/routing/turn_routing.hpp"
#include "ai/remote/remote_cursor_file.hpp"
#include "ai/provider/routing/correction_classifier.hpp"
#include "ai/remote/remote_state_records.hpp"
#include "ai/session/intent_reply.hpp"
#include "ai/skills/skill_registry.hpp"
#include "ai/skills/skill_stats.hpp"
#include "ai/secret_guard/vault_backup.hpp"
#include "ai/secret_guard/vault_entry.hpp"
#include "ai/secret_guard/vault_operations.hpp"
#include "ai/session/delegation/paused_item.hpp"
#include "ai/self_evolution/deviation.hpp"
#include "ai/tasks/ai_task.hpp"
#include "ai/tasks/execution_plan.hpp"
#include "ai/tasks/health_check_view.hpp"
#include "ai/tasks/new_task_spec.hpp"
#include "ai/tasks/notification_entry.hpp"
#include "ai/tasks/notification_policy.hpp"
#include "ai/tasks/pending_task_tool_confirm.hpp"
#include "ai/tasks/run_record.hpp"
#include "ai/tasks/task_board.hpp"
#include "ai/tasks/task_board_handle.hpp"
#include "ai/tasks/task_contract.hpp"
#include "ai/tasks/task_ledger.hpp"
#include "ai/tasks/task_result.hpp"
#include "ai/tasks/task_schedule.hpp"
#include "ai/tasks/upstream_output.hpp"
#include "ai/tasks/watch_spec.hpp"
#include "ai/tasks/watch_state.hpp"
#include "ai/tool_catalog/custom_tool_stats.hpp"
#include "ai/tool_catalog/execute/session_marker_tools.hpp"
#include "ai/tool_catalog/registry/custom_tool.hpp"
#include "ai/tool_catalog/tool_record_keys.hpp"
#include "ai/web/fetch_cache.hpp"
#include "base/record/record.hpp"

namespace zelt {
namespace {

template <class T>
std::string record_names_read(std::string_view text) {
  auto r = record::from_text<T>(text);
  return r ? std::string() : r.error().message;
}

struct RecordNameRow {
  const char* name;
  std::string (*read)(std::string_view);
  const char* text;      // the shortest array of the record (or of one of its variants)
  const char* expected;  // empty: the array reads
};

TEST(RecordNames, ShortestFailingArrayNamesTheRecordAndItsFieldCount) {
  const RecordNameRow rows[] = {
      // Stored records of the state, delegation and session codecs.
      {"ToolGrant", &record_names_read<permissions::ToolGrant>, "[]",
       "invalid length 0, expected struct ToolGrant with 9 elements at line 1 column 2"},
      {"GrantFile", &record_names_read<permissions::GrantFile>, "[]", ""},
      {"PasswordExportEnvelope", &record_names_read<secret_guard::PasswordExportEnvelope>, "[]",
       "invalid length 0, expected struct PasswordExportEnvelope with 5 elements at line 1 column 2"},
      {"PasswordExportEntry", &record_names_read<secret_guard::PasswordExportEntry>, "[]",
       "invalid length 0, expected struct PasswordExportEntry with 8 elements at line 1 column 2"},
      {"MockRule", &record_names_read<evaluation::MockRule>, "[]",
       "invalid length 0, expected struct MockRule with 2 elements at line 1 column 2"},
      {"MockReply::ToolCall", &record_names_read<evaluation::MockReply>, R"({"ToolCall":[]})",
       "invalid length 0, expected struct variant MockReply::ToolCall with 2 elements at line 1 column 14"},
      {"MockReply::RawToolCall", &record_names_read<evaluation::MockReply>, R"({"RawToolCall":[]})",
       "invalid length 0, expected struct variant MockReply::RawToolCall with 2 elements at line 1 column 17"},
      {"MockReply::HttpError", &record_names_read<evaluation::MockReply>, R"({"HttpError":[]})",
       "invalid length 0, expected struct variant MockReply::HttpError with 2 elements at line 1 column 15"},
      {"GoldenTrajectory", &record_names_read<evaluation::GoldenTrajectory>, "[]",
       "invalid length 0, expected struct GoldenTrajectory with 15 elements at line 1 column 2"},
      {"TrajectoryStep", &record_names_read<evaluation::TrajectoryStep>, "[]",
       "invalid length 0, expected struct TrajectoryStep with 3 elements at line 1 column 2"},
      {"StepAssertion", &record_names_read<evaluation::StepAssertion>, "[]",
       "invalid length 0, expected struct StepAssertion with 3 elements at line 1 column 2"},
      {"ExpectedOutcome", &record_names_read<evaluation::ExpectedOutcome>, "[]",
       "invalid length 0, expected struct ExpectedOutcome with 4 elements at line 1 column 2"},
      {"RepoMapCache", &record_names_read<evaluation::RepoMapCache>, "[]",
       "invalid length 0, expected struct RepoMapCache with 5 elements at line 1 column 2"},
      {"Deviation", &record_names_read<self_evolution::Deviation>, "[]",
       "invalid length 0, expected struct Deviation with 10 elements at line 1 column 2"},
      {"GateEdit", &record_names_read<provider::GateEdit>, "[]",
       "invalid length 0, expected struct GateEdit with 5 elements at line 1 column 2"},
      // Every key of the snapshot's decisions and summary chunks may be missing.
      {"DecisionEntry", &record_names_read<conversation::DecisionEntry>, "[]", ""},
      {"SummaryChunk", &record_names_read<conversation::SummaryChunk>, "[]", ""},
      {"AskUser", &record_names_read<tools::AskUser>, "[]",
       "invalid length 0, expected struct AskUser with 3 elements at line 1 column 2"},
      {"PausedItem", &record_names_read<delegation::PausedItem>, "[]",
       "invalid length 0, expected struct PausedItem with 34 elements at line 1 column 2"},
      {"PausedFile", &record_names_read<delegation::PausedFile>, "[]",
       "invalid length 0, expected struct PausedFile with 4 elements at line 1 column 2"},
      {"ToolUsageStore", &record_names_read<tools::ToolUsageStore>, "[]", ""},
      // Small state files of tools, skills and the permission gate; a record whose keys all
      // default names itself when the value is not a record at all.
      {"ToolUsage", &record_names_read<tools::ToolUsage>, "7",
       "invalid type: integer `7`, expected struct ToolUsage at line 1 column 1"},
      {"FetchCacheEntry", &record_names_read<web::FetchCacheEntry>, "[]",
       "invalid length 0, expected struct FetchCacheEntry with 3 elements at line 1 column 2"},
      {"permissions::Store", &record_names_read<permissions::Store>, "7",
       "invalid type: integer `7`, expected struct Store at line 1 column 1"},
      {"SkillStats", &record_names_read<skills::SkillStats>, "7",
       "invalid type: integer `7`, expected struct SkillStats at line 1 column 1"},
      {"SkillStatsStore", &record_names_read<skills::SkillStatsStore>, "[]", ""},
      {"SkillRegistry", &record_names_read<skills::SkillRegistry>, "[]",
       "invalid length 0, expected struct SkillRegistry with 3 elements at line 1 column 2"},
      {"Skill", &record_names_read<skills::Skill>, "[]",
       "invalid length 0, expected struct Skill with 9 elements at line 1 column 2"},
      {"ApprovalTicket", &record_names_read<permissions::ApprovalTicket>, "[]",
       "invalid length 0, expected struct ApprovalTicket with 15 elements at line 1 column 2"},
      {"PermissionHookSettings", &record_names_read<permissions::PermissionHookSettings>, "[]", ""},
      {"ManagedState", &record_names_read<provider::ManagedState>, "[]", ""},
      {"WorkSessionPin", &record_names_read<conversation::WorkSessionPin>, "[]",
       "invalid length 0, expected struct WorkSessionPin with 2 elements at line 1 column 2"},
      {"NotificationPolicy", &record_names_read<tasks::NotificationPolicy>, "[]", ""},
      {"NotificationEntry", &record_names_read<tasks::NotificationEntry>, "[]",
       "invalid length 0, expected struct NotificationEntry with 22 elements at line 1 column 2"},
      {"OutboxFile", &record_names_read<tasks::OutboxFile>, "[]", ""},
      {"DelegationRecord", &record_names_read<conversation::DelegationRecord>, "[]",
       "invalid length 0, expected struct DelegationRecord with 10 elements at line 1 column 2"},
      {"ExecutionPlan", &record_names_read<tasks::ExecutionPlan>, "[]",
       "invalid length 1, expected struct ExecutionPlan with 7 elements at line 1 column 2"},
      // An organisation's files.
      {"OrgDefinition", &record_names_read<agent_org::OrgDefinition>, "[]",
       "invalid length 0, expected struct OrgDefinition with 15 elements at line 1 column 2"},
      {"OrgRole", &record_names_read<agent_org::OrgRole>, "[]",
       "invalid length 0, expected struct OrgRole with 10 elements at line 1 column 2"},
      {"OrgChannel", &record_names_read<agent_org::OrgChannel>, "[]",
       "invalid length 0, expected struct OrgChannel with 7 elements at line 1 column 2"},
      {"OrgRoutine", &record_names_read<agent_org::OrgRoutine>, "[]",
       "invalid length 0, expected struct OrgRoutine with 4 elements at line 1 column 2"},
      {"OrgApproval", &record_names_read<agent_org::OrgApproval>, "[]", ""},
      {"TradingPolicy", &record_names_read<agent_org::TradingPolicy>, "[]", ""},
      {"OrgBudget", &record_names_read<agent_org::OrgBudget>, "[]", ""},
      {"Secondmate", &record_names_read<agent_org::Secondmate>, "[]",
       "invalid length 0, expected struct Secondmate with 8 elements at line 1 column 2"},
      {"OrgUsage", &record_names_read<agent_org::OrgUsage>, "[]", ""},
      {"SecondmateLimits", &record_names_read<agent_org::SecondmateLimits>, "[]", ""},
      {"SecondmateJobRequest", &record_names_read<agent_org::SecondmateJobRequest>, "[]",
       "invalid length 0, expected struct SecondmateJobRequest with 17 elements at line 1 column 2"},
      {"LocalSecondmateJob", &record_names_read<agent_org::LocalSecondmateJob>, "[]",
       "invalid length 0, expected struct LocalSecondmateJob with 8 elements at line 1 column 2"},
      {"SecondmateUsage", &record_names_read<agent_org::SecondmateUsage>, "[]", ""},
      {"SecondmateJobResult", &record_names_read<agent_org::SecondmateJobResult>, "[]", ""},
      {"SecondmateJobStatus", &record_names_read<agent_org::SecondmateJobStatus>, "[]", ""},
      {"WorkItem", &record_names_read<agent_org::WorkItem>, "[]",
       "invalid length 0, expected struct WorkItem with 31 elements at line 1 column 2"},
      {"MergeQueueEntry", &record_names_read<agent_org::MergeQueueEntry>, "[]",
       "invalid length 0, expected struct MergeQueueEntry with 10 elements at line 1 column 2"},
      {"BindingFile", &record_names_read<agent_org::BindingFile>, "[]", ""},
      {"TeamBinding", &record_names_read<agent_org::TeamBinding>, "[]",
       "invalid length 0, expected struct TeamBinding with 5 elements at line 1 column 2"},
      {"RoomEvent", &record_names_read<agent_org::RoomEvent>, "[]",
       "invalid length 0, expected struct RoomEvent with 5 elements at line 1 column 2"},
      {"MemoryFile", &record_names_read<agent_org::MemoryFile>, "[]",
       "invalid length 0, expected struct MemoryFile with 2 elements at line 1 column 2"},
      {"OrgMemoryRecord", &record_names_read<agent_org::OrgMemoryRecord>, "[]",
       "invalid length 0, expected struct OrgMemoryRecord with 12 elements at line 1 column 2"},
      // Profiles, plans, conversations and settings.
      {"HistoryEntry", &record_names_read<provider::HistoryEntry>, "[]",
       "invalid length 0, expected struct HistoryEntry with 5 elements at line 1 column 2"},
      {"LedgerEntry", &record_names_read<provider::LedgerEntry>, "[]", ""},
      {"LedgerFile", &record_names_read<provider::LedgerFile>, "[]", ""},
      {"ProjectModelOverrides", &record_names_read<provider::ProjectModelOverrides>, "[]", ""},
      {"EscalationRecord", &record_names_read<provider::EscalationRecord>, "[]", ""},
      {"JournalEntry", &record_names_read<conversation::JournalEntry>, "[]", ""},
      {"PendingDelegationDelivery", &record_names_read<conversation::PendingDelegationDelivery>, "[]",
       "invalid length 0, expected struct PendingDelegationDelivery with 7 elements at line 1 column 2"},
      {"ConversationMeta", &record_names_read<conversation::ConversationMeta>, "[]",
       "invalid length 0, expected struct ConversationMeta with 10 elements at line 1 column 2"},
      {"Head", &record_names_read<conversation::Head>, "[]",
       "invalid length 0, expected struct Head with 1 element at line 1 column 2"},
      {"DevContext", &record_names_read<conversation::DevContext>, "[]",
       "invalid length 0, expected struct DevContext with 4 elements at line 1 column 2"},
      {"ConversationSnapshot", &record_names_read<conversation::ConversationSnapshot>, "[]",
       "invalid length 0, expected struct ConversationSnapshot with 15 elements at line 1 column 2"},
      {"WorkSessionState", &record_names_read<conversation::WorkSessionState>, "[]", ""},
      {"ConversationIndex", &record_names_read<conversation::ConversationIndex>, "[]",
       "invalid length 0, expected struct ConversationIndex with 1 element at line 1 column 2"},
      {"NewTaskSpec", &record_names_read<tasks::NewTaskSpec>, "[]",
       "invalid length 0, expected struct NewTaskSpec with 25 elements at line 1 column 2"},
      {"PendingTaskToolConfirm", &record_names_read<tasks::PendingTaskToolConfirm>, "[]",
       "invalid length 0, expected struct PendingTaskToolConfirm with 15 elements at line 1 column 2"},
      {"SeenMessage", &record_names_read<remote::SeenMessage>, "[]",
       "invalid length 0, expected struct SeenMessage with 2 elements at line 1 column 2"},
      {"CursorStore", &record_names_read<remote::CursorStore>, "[]", ""},
      {"RemoteToolTrustStore", &record_names_read<remote::RemoteToolTrustStore>, "[]",
       "invalid length 0, expected struct RemoteToolTrustStore with 2 elements at line 1 column 2"},
      {"Store", &record_names_read<remote::Store>, "[]", ""},
      {"PairingStore", &record_names_read<remote::PairingStore>, "[]",
       "invalid length 0, expected struct PairingStore with 2 elements at line 1 column 2"},
      {"HttpWireAttachment", &record_names_read<remote::HttpWireAttachment>, "[]",
       "invalid length 0, expected struct HttpWireAttachment with 3 elements at line 1 column 2"},
      {"ChatRequest", &record_names_read<remote::ChatRequest>, "[]",
       "invalid length 0, expected struct ChatRequest with 4 elements at line 1 column 2"},
      {"RawVerdict", &record_names_read<provider::RawVerdict>, "[]",
       "invalid length 0, expected struct RawVerdict with 2 elements at line 1 column 2"},
      {"LlmIntentJson", &record_names_read<session::LlmIntentJson>, "[]",
       "invalid length 0, expected struct LlmIntentJson with 3 elements at line 1 column 2"},
      {"AiTask", &record_names_read<tasks::AiTask>, "[]",
       "invalid length 0, expected struct AiTask with 31 elements at line 1 column 2"},
      {"TaskResult", &record_names_read<tasks::TaskResult>, "[]",
       "invalid length 0, expected struct TaskResult with 12 elements at line 1 column 2"},
      {"UpstreamTaskOutput", &record_names_read<tasks::UpstreamTaskOutput>, "[]",
       "invalid length 0, expected struct UpstreamTaskOutput with 4 elements at line 1 column 2"},
      {"UpstreamInject", &record_names_read<tasks::UpstreamInject>, "[]",
       "invalid length 0, expected struct UpstreamInject with 1 element at line 1 column 2"},
      {"HealthCheckView", &record_names_read<tasks::HealthCheckView>, "[]",
       "invalid length 0, expected struct HealthCheckView with 8 elements at line 1 column 2"},
      {"WatchView", &record_names_read<tasks::WatchView>, "[]",
       "invalid length 0, expected struct WatchView with 8 elements at line 1 column 2"},
      {"WatchSpec", &record_names_read<tasks::WatchSpec>, "[]",
       "invalid length 0, expected struct WatchSpec with 5 elements at line 1 column 2"},
      {"WatchFix", &record_names_read<tasks::WatchFix>, "[]",
       "invalid length 0, expected struct WatchFix with 2 elements at line 1 column 2"},
      {"WatchOnIssue", &record_names_read<tasks::WatchOnIssue>, "7",
       "invalid type: integer `7`, expected struct WatchOnIssue at line 1 column 1"},
      {"WatchStateFile", &record_names_read<tasks::WatchStateFile>, "7",
       "invalid type: integer `7`, expected struct WatchStateFile at line 1 column 1"},
      {"HealthStateFile", &record_names_read<tasks::HealthStateFile>, "7",
       "invalid type: integer `7`, expected struct HealthStateFile at line 1 column 1"},
      {"UsageLedger", &record_names_read<provider::UsageLedger>, "[]",
       "invalid length 0, expected struct UsageLedger with 8 elements at line 1 column 2"},
      {"BackgroundUsage", &record_names_read<provider::BackgroundUsage>, "[]",
       "invalid length 0, expected struct BackgroundUsage with 4 elements at line 1 column 2"},
      {"TokenUsage", &record_names_read<provider::TokenUsage>, "[]",
       "invalid length 0, expected struct TokenUsage with 5 elements at line 1 column 2"},
      {"AgentSoulConfig", &record_names_read<config::AgentSoulConfig>, "[]",
       "invalid length 0, expected struct AgentSoulConfig with 9 elements at line 1 column 2"},
      {"AgentProfile", &record_names_read<config::AgentProfile>, "[]",
       "invalid length 0, expected struct AgentProfile with 5 elements at line 1 column 2"},
      {"LightModeSnapshot", &record_names_read<config::LightModeSnapshot>, "[]",
       "invalid length 0, expected struct LightModeSnapshot with 4 elements at line 1 column 2"},
      {"SelfConfigAuditEntry", &record_names_read<config::SelfConfigAuditEntry>, "[]",
       "invalid length 0, expected struct SelfConfigAuditEntry with 4 elements at line 1 column 2"},
      {"SelfConfigRollbackChange", &record_names_read<config::SelfConfigRollbackChange>, "[]",
       "invalid length 0, expected struct SelfConfigRollbackChange with 3 elements at line 1 column 2"},
      {"SelfConfigRollback", &record_names_read<config::SelfConfigRollback>, "[]",
       "invalid length 0, expected struct SelfConfigRollback with 4 elements at line 1 column 2"},
      {"MediaApiProfile", &record_names_read<config::MediaApiProfile>, "[]",
       "invalid length 0, expected struct MediaApiProfile with 7 elements at line 1 column 2"},
      {"VaultFileEntry", &record_names_read<secret_guard::VaultFileEntry>, "[]",
       "invalid length 0, expected struct VaultFileEntry with 11 elements at line 1 column 2"},
      {"GitSnapshotMeta", &record_names_read<checkpoints::GitSnapshotMeta>, "[]", ""},
      {"FileSnapshotMeta", &record_names_read<checkpoints::FileSnapshotMeta>, "[]", ""},
      {"ConversationCheckpointMeta", &record_names_read<checkpoints::ConversationCheckpointMeta>, "[]", ""},
      {"ToolStateMeta", &record_names_read<checkpoints::ToolStateMeta>, "[]", ""},
      {"CheckpointV2Meta", &record_names_read<checkpoints::CheckpointV2Meta>, "[]", ""},
      {"MemoryCheckpointMeta", &record_names_read<checkpoints::MemoryCheckpointMeta>, "[]", ""},
      {"CheckpointV2Meta", &record_names_read<checkpoints::CheckpointV2Meta>, "[]", ""},
      {"TaskConstraints", &record_names_read<tasks::TaskConstraints>, "[]", ""},
      {"IterationPolicy", &record_names_read<tasks::IterationPolicy>, "[]", ""},
      {"StopConditions", &record_names_read<tasks::StopConditions>, "[]", ""},
      {"TaskContract", &record_names_read<tasks::TaskContract>, "[]", ""},
      {"AcceptanceCriterion", &record_names_read<tasks::AcceptanceCriterion>, "[]", ""},
      {"ToolCall", &record_names_read<chat::ToolCall>, "[]",
       "invalid length 0, expected struct ToolCall with 3 elements at line 1 column 2"},
      {"FunctionCall", &record_names_read<chat::FunctionCall>, "[]",
       "invalid length 0, expected struct FunctionCall with 3 elements at line 1 column 2"},
      {"CustomTool", &record_names_read<tools::CustomTool>, "[]",
       "invalid length 0, expected struct CustomTool with 5 elements at line 1 column 2"},
      {"UiMessage", &record_names_read<chat::UiMessage>, "[]",
       "invalid length 1, expected struct UiMessage with 7 elements at line 1 column 2"},
      {"PlanQuota", &record_names_read<config::PlanQuota>, "[]", ""},
      {"PlanQuotaSync", &record_names_read<config::PlanQuotaSync>, "[]", ""},
      {"ApiProfile", &record_names_read<config::ApiProfile>, "[]",
       "invalid length 0, expected struct ApiProfile with 21 elements at line 1 column 2"},
      {"ApiProvider", &record_names_read<config::ApiProvider>, "[]",
       "invalid length 0, expected struct ApiProvider with 4 elements at line 1 column 2"},
      {"ModelRoutingSettings", &record_names_read<config::ModelRoutingSettings>, "[]", ""},
      {"ModelPricing", &record_names_read<config::ModelPricing>, "[]",
       "invalid length 0, expected struct ModelPricing with 3 elements at line 1 column 2"},
      {"TokenLimits", &record_names_read<config::TokenLimits>, "[]",
       "invalid length 0, expected struct TokenLimits with 4 elements at line 1 column 2"},
      {"GateConfig", &record_names_read<config::GateConfig>, "[]",
       "invalid length 0, expected struct GateConfig with 7 elements at line 1 column 2"},
      {"SelfEvolutionConfig", &record_names_read<config::SelfEvolutionConfig>, "[]",
       "invalid length 0, expected struct SelfEvolutionConfig with 4 elements at line 1 column 2"},
      {"CorrectionSettings", &record_names_read<config::CorrectionSettings>, "[]", ""},
      {"McpServerConfig", &record_names_read<config::McpServerConfig>, "[]",
       "invalid length 0, expected struct McpServerConfig with 7 elements at line 1 column 2"},
      {"ReportSettings", &record_names_read<config::ReportSettings>, "[]", ""},
      {"TeamSettings", &record_names_read<config::TeamSettings>, "[]", ""},
      {"TaskItem", &record_names_read<tasks::TaskItem>, "[]",
       "invalid length 0, expected struct TaskItem with 9 elements at line 1 column 2"},
      {"TaskBoardInner", &record_names_read<tasks::TaskBoardInner>, "[]",
       "invalid length 0, expected struct TaskBoardInner with 4 elements at line 1 column 2"},
      {"PlanStep", &record_names_read<tasks::PlanStep>, "[]",
       "invalid length 0, expected struct PlanStep with 12 elements at line 1 column 2"},
      {"PlanEvidence", &record_names_read<tasks::PlanEvidence>, "[]", ""},
      // What a task run leaves: its run record and the lines of its idempotency ledger.
      {"RunRecord", &record_names_read<tasks::RunRecord>, "[]",
       "invalid length 0, expected struct RunRecord with 15 elements at line 1 column 2"},
      {"tasks::LedgerEntry", &record_names_read<tasks::LedgerEntry>, "[]",
       "invalid length 0, expected struct LedgerEntry with 5 elements at line 1 column 2"},
      {"AppStateSnapshot", &record_names_read<chat::AppStateSnapshot>, "[]",
       "invalid length 0, expected struct AppStateSnapshot with 13 elements at line 1 column 2"},
      {"TabSnapshot", &record_names_read<chat::TabSnapshot>, "[]",
       "invalid length 0, expected struct TabSnapshot with 9 elements at line 1 column 2"},
      // The durable inbox's entry and its parts, which its journal reads from held members.
      {"InboxEntry", &record_names_read<inbox::InboxEntry>, "[]",
       "invalid length 0, expected struct InboxEntry with 23 elements at line 1 column 2"},
      {"InboxAttachment", &record_names_read<inbox::InboxAttachment>, "[]",
       "invalid length 0, expected struct InboxAttachment with 5 elements at line 1 column 2"},
      {"CorrectionSlot", &record_names_read<inbox::CorrectionSlot>, "[]",
       "invalid length 0, expected struct CorrectionSlot with 5 elements at line 1 column 2"},
      // Variants with fields, read from the held members of their kind-tagged object.
      {"TaskTrigger::FileSaved", &record_names_read<tasks::TaskTrigger>, R"(["file_saved"])",
       "invalid length 0, expected struct variant TaskTrigger::FileSaved with 1 element"},
      {"TaskTrigger::Webhook", &record_names_read<tasks::TaskTrigger>, R"(["webhook"])",
       "invalid length 0, expected struct variant TaskTrigger::Webhook with 4 elements"},
      {"TaskTrigger::HealthCheck", &record_names_read<tasks::TaskTrigger>, R"(["health_check"])",
       "invalid length 0, expected struct variant TaskTrigger::HealthCheck with 9 elements"},
      {"TaskTrigger::Watch", &record_names_read<tasks::TaskTrigger>, R"(["watch"])",
       "invalid length 0, expected struct variant TaskTrigger::Watch with 4 elements"},
      {"TaskTrigger::TaskCompleted", &record_names_read<tasks::TaskTrigger>, R"(["task_completed"])",
       "invalid length 0, expected struct variant TaskTrigger::TaskCompleted with 3 elements"},
      {"InboxEvent::Enqueue", &record_names_read<inbox::InboxEvent>, R"(["enqueue"])",
       "invalid length 0, expected struct variant InboxEvent::Enqueue with 1 element"},
      {"InboxEvent::Claim", &record_names_read<inbox::InboxEvent>, R"(["claim"])",
       "invalid length 0, expected struct variant InboxEvent::Claim with 4 elements"},
      {"InboxEvent::Consume", &record_names_read<inbox::InboxEvent>, R"(["consume"])",
       "invalid length 0, expected struct variant InboxEvent::Consume with 2 elements"},
      {"InboxEvent::Discard", &record_names_read<inbox::InboxEvent>, R"(["discard"])",
       "invalid length 0, expected struct variant InboxEvent::Discard with 3 elements"},
      {"InboxEvent::Reclaim", &record_names_read<inbox::InboxEvent>, R"(["reclaim"])",
       "invalid length 0, expected struct variant InboxEvent::Reclaim with 2 elements"},
      {"InboxEvent::Snapshot", &record_names_read<inbox::InboxEvent>, R"(["snapshot"])",
       "invalid length 0, expected struct variant InboxEvent::Snapshot with 1 element"},
      {"TaskSchedule::Interval", &record_names_read<tasks::TaskSchedule>, R"(["interval"])",
       "invalid length 0, expected struct variant TaskSchedule::Interval with 1 element"},
      {"TaskSchedule::Daily", &record_names_read<tasks::TaskSchedule>, R"(["daily"])",
       "invalid length 0, expected struct variant TaskSchedule::Daily with 3 elements"},
      {"TaskSchedule::Weekly", &record_names_read<tasks::TaskSchedule>, R"(["weekly"])",
       "invalid length 0, expected struct variant TaskSchedule::Weekly with 4 elements"},
      {"TaskSchedule::Cron", &record_names_read<tasks::TaskSchedule>, R"(["cron"])",
       "invalid length 0, expected struct variant TaskSchedule::Cron with 2 elements"},
      {"TaskSchedule::Once", &record_names_read<tasks::TaskSchedule>, R"(["once"])",
       "invalid length 0, expected struct variant TaskSchedule::Once with 2 elements"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.read(row.text), row.expected);
  }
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
