// The names records carry in reader errors, and the number of fields their array form counts, for
// the profiles, plans, conversations and settings (record_names_test.cpp has the other stored
// records): the shortest array that fails names the record and its field count.
#include <gtest/gtest.h>

#include "agent/cli/record_names_rows.hpp"
#include "agent/server/hook_api/hook_run_request.hpp"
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
#include "ai/provider/call_model.hpp"
#include "ai/provider/ledgers/plan_ledger.hpp"
#include "ai/provider/ledgers/usage_ledger.hpp"
#include "ai/provider/routing/correction_classifier.hpp"
#include "ai/provider/routing/model_router.hpp"
#include "ai/provider/routing/turn_routing.hpp"
#include "ai/remote/remote_cursor_file.hpp"
#include "ai/remote/remote_state_records.hpp"
#include "ai/secret_guard/vault_entry.hpp"
#include "ai/session/intent_reply.hpp"
#include "ai/tasks/ai_task.hpp"
#include "ai/tasks/execution_plan.hpp"
#include "ai/tasks/health_check_view.hpp"
#include "ai/tasks/new_task_spec.hpp"
#include "ai/tasks/plan_step.hpp"
#include "ai/tasks/pending_task_tool_confirm.hpp"
#include "ai/tasks/task_board.hpp"
#include "ai/tasks/task_board_handle.hpp"
#include "ai/tasks/task_contract.hpp"
#include "ai/tasks/task_result.hpp"
#include "ai/tasks/upstream_output.hpp"
#include "ai/tasks/watch_spec.hpp"
#include "ai/tasks/watch_state.hpp"
#include "ai/tool_catalog/registry/custom_tool.hpp"

namespace zelt {
namespace {

TEST(RecordNames, ProfilesPlansConversationsAndSettingsNameTheRecordAndItsFieldCount) {
  const record_names::Row rows[] = {
      {"HistoryEntry", &record_names::read_error<provider::HistoryEntry>, "[]",
       "invalid length 0, expected struct HistoryEntry with 5 elements at line 1 column 2"},
      {"LedgerEntry", &record_names::read_error<provider::LedgerEntry>, "[]", ""},
      {"LedgerFile", &record_names::read_error<provider::LedgerFile>, "[]", ""},
      {"ProjectModelOverrides", &record_names::read_error<provider::ProjectModelOverrides>, "[]", ""},
      {"EscalationRecord", &record_names::read_error<provider::EscalationRecord>, "[]", ""},
      {"JournalEntry", &record_names::read_error<conversation::JournalEntry>, "[]", ""},
      {"PendingDelegationDelivery", &record_names::read_error<conversation::PendingDelegationDelivery>, "[]",
       "invalid length 0, expected struct PendingDelegationDelivery with 7 elements at line 1 column 2"},
      {"ConversationMeta", &record_names::read_error<conversation::ConversationMeta>, "[]",
       "invalid length 0, expected struct ConversationMeta with 10 elements at line 1 column 2"},
      {"Head", &record_names::read_error<conversation::Head>, "[]",
       "invalid length 0, expected struct Head with 1 element at line 1 column 2"},
      {"DevContext", &record_names::read_error<conversation::DevContext>, "[]",
       "invalid length 0, expected struct DevContext with 4 elements at line 1 column 2"},
      {"ConversationSnapshot", &record_names::read_error<conversation::ConversationSnapshot>, "[]",
       "invalid length 0, expected struct ConversationSnapshot with 15 elements at line 1 column 2"},
      {"WorkSessionState", &record_names::read_error<conversation::WorkSessionState>, "[]", ""},
      {"ConversationIndex", &record_names::read_error<conversation::ConversationIndex>, "[]",
       "invalid length 0, expected struct ConversationIndex with 1 element at line 1 column 2"},
      {"NewTaskSpec", &record_names::read_error<tasks::NewTaskSpec>, "[]",
       "invalid length 0, expected struct NewTaskSpec with 25 elements at line 1 column 2"},
      {"HookRunRequest", &record_names::read_error<hook_api::HookRunRequest>, "[]",
       "invalid length 0, expected struct HookRunRequest with 11 elements at line 1 column 2"},
      {"PendingTaskToolConfirm", &record_names::read_error<tasks::PendingTaskToolConfirm>, "[]",
       "invalid length 0, expected struct PendingTaskToolConfirm with 15 elements at line 1 column 2"},
      {"SeenMessage", &record_names::read_error<remote::SeenMessage>, "[]",
       "invalid length 0, expected struct SeenMessage with 2 elements at line 1 column 2"},
      {"CursorStore", &record_names::read_error<remote::CursorStore>, "[]", ""},
      {"RemoteToolTrustStore", &record_names::read_error<remote::RemoteToolTrustStore>, "[]",
       "invalid length 0, expected struct RemoteToolTrustStore with 2 elements at line 1 column 2"},
      {"Store", &record_names::read_error<remote::Store>, "[]", ""},
      {"PairingStore", &record_names::read_error<remote::PairingStore>, "[]",
       "invalid length 0, expected struct PairingStore with 2 elements at line 1 column 2"},
      {"HttpWireAttachment", &record_names::read_error<remote::HttpWireAttachment>, "[]",
       "invalid length 0, expected struct HttpWireAttachment with 3 elements at line 1 column 2"},
      {"ChatRequest", &record_names::read_error<remote::ChatRequest>, "[]",
       "invalid length 0, expected struct ChatRequest with 4 elements at line 1 column 2"},
      {"RawVerdict", &record_names::read_error<provider::RawVerdict>, "[]",
       "invalid length 0, expected struct RawVerdict with 2 elements at line 1 column 2"},
      {"LlmIntentJson", &record_names::read_error<session::LlmIntentJson>, "[]",
       "invalid length 0, expected struct LlmIntentJson with 3 elements at line 1 column 2"},
      {"AiTask", &record_names::read_error<tasks::AiTask>, "[]",
       "invalid length 0, expected struct AiTask with 31 elements at line 1 column 2"},
      {"TaskResult", &record_names::read_error<tasks::TaskResult>, "[]",
       "invalid length 0, expected struct TaskResult with 12 elements at line 1 column 2"},
      {"UpstreamTaskOutput", &record_names::read_error<tasks::UpstreamTaskOutput>, "[]",
       "invalid length 0, expected struct UpstreamTaskOutput with 4 elements at line 1 column 2"},
      {"UpstreamInject", &record_names::read_error<tasks::UpstreamInject>, "[]",
       "invalid length 0, expected struct UpstreamInject with 1 element at line 1 column 2"},
      {"HealthCheckView", &record_names::read_error<tasks::HealthCheckView>, "[]",
       "invalid length 0, expected struct HealthCheckView with 8 elements at line 1 column 2"},
      {"WatchView", &record_names::read_error<tasks::WatchView>, "[]",
       "invalid length 0, expected struct WatchView with 8 elements at line 1 column 2"},
      {"WatchSpec", &record_names::read_error<tasks::WatchSpec>, "[]",
       "invalid length 0, expected struct WatchSpec with 5 elements at line 1 column 2"},
      {"WatchFix", &record_names::read_error<tasks::WatchFix>, "[]",
       "invalid length 0, expected struct WatchFix with 2 elements at line 1 column 2"},
      {"WatchOnIssue", &record_names::read_error<tasks::WatchOnIssue>, "7",
       "invalid type: integer `7`, expected struct WatchOnIssue at line 1 column 1"},
      {"WatchStateFile", &record_names::read_error<tasks::WatchStateFile>, "7",
       "invalid type: integer `7`, expected struct WatchStateFile at line 1 column 1"},
      {"HealthStateFile", &record_names::read_error<tasks::HealthStateFile>, "7",
       "invalid type: integer `7`, expected struct HealthStateFile at line 1 column 1"},
      {"UsageLedger", &record_names::read_error<provider::UsageLedger>, "[]",
       "invalid length 0, expected struct UsageLedger with 8 elements at line 1 column 2"},
      {"BackgroundUsage", &record_names::read_error<provider::BackgroundUsage>, "[]",
       "invalid length 0, expected struct BackgroundUsage with 4 elements at line 1 column 2"},
      {"TokenUsage", &record_names::read_error<provider::TokenUsage>, "[]",
       "invalid length 0, expected struct TokenUsage with 5 elements at line 1 column 2"},
      {"AgentSoulConfig", &record_names::read_error<config::AgentSoulConfig>, "[]",
       "invalid length 0, expected struct AgentSoulConfig with 9 elements at line 1 column 2"},
      {"AgentProfile", &record_names::read_error<config::AgentProfile>, "[]",
       "invalid length 0, expected struct AgentProfile with 5 elements at line 1 column 2"},
      {"LightModeSnapshot", &record_names::read_error<config::LightModeSnapshot>, "[]",
       "invalid length 0, expected struct LightModeSnapshot with 4 elements at line 1 column 2"},
      {"SelfConfigAuditEntry", &record_names::read_error<config::SelfConfigAuditEntry>, "[]",
       "invalid length 0, expected struct SelfConfigAuditEntry with 4 elements at line 1 column 2"},
      {"SelfConfigRollbackChange", &record_names::read_error<config::SelfConfigRollbackChange>, "[]",
       "invalid length 0, expected struct SelfConfigRollbackChange with 3 elements at line 1 column 2"},
      {"SelfConfigRollback", &record_names::read_error<config::SelfConfigRollback>, "[]",
       "invalid length 0, expected struct SelfConfigRollback with 4 elements at line 1 column 2"},
      {"MediaApiProfile", &record_names::read_error<config::MediaApiProfile>, "[]",
       "invalid length 0, expected struct MediaApiProfile with 7 elements at line 1 column 2"},
      {"VaultFileEntry", &record_names::read_error<secret_guard::VaultFileEntry>, "[]",
       "invalid length 0, expected struct VaultFileEntry with 11 elements at line 1 column 2"},
      {"GitSnapshotMeta", &record_names::read_error<checkpoints::GitSnapshotMeta>, "[]", ""},
      {"FileSnapshotMeta", &record_names::read_error<checkpoints::FileSnapshotMeta>, "[]", ""},
      {"ConversationCheckpointMeta", &record_names::read_error<checkpoints::ConversationCheckpointMeta>, "[]", ""},
      {"ToolStateMeta", &record_names::read_error<checkpoints::ToolStateMeta>, "[]", ""},
      {"CheckpointV2Meta", &record_names::read_error<checkpoints::CheckpointV2Meta>, "[]", ""},
      {"MemoryCheckpointMeta", &record_names::read_error<checkpoints::MemoryCheckpointMeta>, "[]", ""},
      {"CheckpointV2Meta", &record_names::read_error<checkpoints::CheckpointV2Meta>, "[]", ""},
      {"TaskConstraints", &record_names::read_error<tasks::TaskConstraints>, "[]", ""},
      {"IterationPolicy", &record_names::read_error<tasks::IterationPolicy>, "[]", ""},
      {"StopConditions", &record_names::read_error<tasks::StopConditions>, "[]", ""},
      {"TaskContract", &record_names::read_error<tasks::TaskContract>, "[]", ""},
      {"AcceptanceCriterion", &record_names::read_error<tasks::AcceptanceCriterion>, "[]", ""},
      {"ToolCall", &record_names::read_error<chat::ToolCall>, "[]",
       "invalid length 0, expected struct ToolCall with 3 elements at line 1 column 2"},
      {"FunctionCall", &record_names::read_error<chat::FunctionCall>, "[]",
       "invalid length 0, expected struct FunctionCall with 3 elements at line 1 column 2"},
      {"CustomTool", &record_names::read_error<tools::CustomTool>, "[]",
       "invalid length 0, expected struct CustomTool with 5 elements at line 1 column 2"},
      {"UiMessage", &record_names::read_error<chat::UiMessage>, "[]",
       "invalid length 1, expected struct UiMessage with 7 elements at line 1 column 2"},
      {"PlanQuota", &record_names::read_error<config::PlanQuota>, "[]", ""},
      {"PlanQuotaSync", &record_names::read_error<config::PlanQuotaSync>, "[]", ""},
      {"ApiProfile", &record_names::read_error<config::ApiProfile>, "[]",
       "invalid length 0, expected struct ApiProfile with 21 elements at line 1 column 2"},
      {"ApiProvider", &record_names::read_error<config::ApiProvider>, "[]",
       "invalid length 0, expected struct ApiProvider with 4 elements at line 1 column 2"},
      {"ModelRoutingSettings", &record_names::read_error<config::ModelRoutingSettings>, "[]", ""},
      {"ModelPricing", &record_names::read_error<config::ModelPricing>, "[]",
       "invalid length 0, expected struct ModelPricing with 3 elements at line 1 column 2"},
      {"TokenLimits", &record_names::read_error<config::TokenLimits>, "[]",
       "invalid length 0, expected struct TokenLimits with 4 elements at line 1 column 2"},
      {"GateConfig", &record_names::read_error<config::GateConfig>, "[]",
       "invalid length 0, expected struct GateConfig with 7 elements at line 1 column 2"},
      {"SelfEvolutionConfig", &record_names::read_error<config::SelfEvolutionConfig>, "[]",
       "invalid length 0, expected struct SelfEvolutionConfig with 4 elements at line 1 column 2"},
      {"CorrectionSettings", &record_names::read_error<config::CorrectionSettings>, "[]", ""},
      {"McpServerConfig", &record_names::read_error<config::McpServerConfig>, "[]",
       "invalid length 0, expected struct McpServerConfig with 7 elements at line 1 column 2"},
      {"ReportSettings", &record_names::read_error<config::ReportSettings>, "[]", ""},
      {"TeamSettings", &record_names::read_error<config::TeamSettings>, "[]", ""},
      {"TaskItem", &record_names::read_error<tasks::TaskItem>, "[]",
       "invalid length 0, expected struct TaskItem with 9 elements at line 1 column 2"},
      {"TaskBoardInner", &record_names::read_error<tasks::TaskBoardInner>, "[]",
       "invalid length 0, expected struct TaskBoardInner with 4 elements at line 1 column 2"},
      {"PlanStep", &record_names::read_error<tasks::PlanStep>, "[]",
       "invalid length 0, expected struct PlanStep with 12 elements at line 1 column 2"},
      {"PlanEvidence", &record_names::read_error<tasks::PlanEvidence>, "[]", ""},
  };
  record_names::expect_rows(rows);
}

}  // namespace
}  // namespace zelt
