#include "ai/config_schema/settings_help.hpp"

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"
#include "ai/config/api_profile.hpp"
#include "ai/config/config_file.hpp"
#include "ai/config_schema/settings_schema.hpp"
#include "base/record/record.hpp"

namespace zelt::config_schema {
namespace {

using G = SettingsGroup;
using nlohmann::json;

struct GroupRow {
  SettingsGroup group;
  std::optional<std::string_view> id;
  std::string_view display_name;
};

constexpr std::array<GroupRow, 20> kGroups = {{
    {G::Model, "model_basic", "Model"},
    {G::Network, "network", "Network and remote access"},
    {G::Auth, "auth", "Authentication"},
    {G::Browser, "browser", "Browser automation"},
    {G::Channels, "channels", "Messaging channels"},
    {G::AutomationHook, "automation_hook", "Automation hook"},
    {G::SecretGuard, "secret_guard", "Secret Guard"},
    {G::ChannelsExtra, "channels_extra", "More messaging channels"},
    {G::Search, "search", "Web search"},
    {G::Memory, "memory", "Memory"},
    {G::Task, "task", "Task policy"},
    {G::Permissions, "permissions", "Permissions"},
    {G::SelfEvolution, "self_evolution", "Self-evolution"},
    {G::Agents, std::nullopt, "Agents"},
    {G::Skills, std::nullopt, "Skills"},
    {G::Email, "email", "Email"},
    {G::Gateway, "gateway", "OpenAI gateway"},
    {G::Report, "report", "Fault reports"},
    {G::ApiProfiles, std::nullopt, "API profiles"},
    {G::ModelTuning, std::nullopt, "Model tuning"},
}};

constexpr unsigned kSecret = 1;
constexpr unsigned kAdvanced = 2;

enum class Source { Config, Profile };
enum class Need { Always, Optional, WhenTrue, WhenNonLoopback };

// The core settings: the model, the network, authentication, the API profile members and the
// model tuning, with their examples and hints.
struct CoreRow {
  std::string_view key;
  Source source;
  std::string_view path;
  Need need;
  std::string_view need_key;
  SettingsGroup group;
  std::string_view example;
  std::array<std::string_view, 2> recommended;
  unsigned flags;
  std::string_view last_verified;
};

constexpr std::string_view kBaseUrlExample = "https://api.openai.com/v1";
constexpr std::string_view kKeyExample = "sk-...";
constexpr std::string_view kNov06 = "2026-11-06";
constexpr std::string_view kDec02 = "2026-12-02";

constexpr std::array<CoreRow, 31> kCoreRows = {{
    {"enabled", Source::Config, "enabled", Need::Optional, {}, G::Model, {}, {}, 0, kNov06},
    {"streaming_enabled", Source::Config, "streaming_enabled", Need::Optional, {}, G::Model, {}, {"on"}, 0, kNov06},
    {"model_name", Source::Config, "model", Need::Always, {}, G::Model, "gpt-4.1-mini", {}, 0, kNov06},
    {"api_base_url", Source::Config, "base_url", Need::Always, {}, G::Model, kBaseUrlExample, {}, 0, kNov06},
    {"api_key", Source::Config, "api_key", Need::Optional, {}, G::Model, kKeyExample, {}, kSecret, kNov06},
    {"remote_enabled", Source::Config, "remote_enabled", Need::Optional, {}, G::Network, {}, {}, 0, kNov06},
    {"http_enabled", Source::Config, "http_enabled", Need::Optional, {}, G::Network, {}, {}, 0, kNov06},
    {"remote_port", Source::Config, "remote_port", Need::Optional, {}, G::Network, "9876", {"9876 unless taken"}, 0, kNov06},
    {"listen_network", Source::Config, "listen_network", Need::Optional, {}, G::Network, "127.0.0.1",
     {"127.0.0.1", "specific LAN IP"}, 0, kNov06},
    {"allowed_ips", Source::Config, "allowed_ips", Need::Optional, {}, G::Network, "192.168.1.20,127.0.0.1", {},
     kAdvanced, kNov06},
    {"blocked_ips", Source::Config, "blocked_ips", Need::Optional, {}, G::Network, "203.0.113.9", {}, kAdvanced, kNov06},
    {"https_enabled", Source::Config, "https_enabled", Need::Optional, {}, G::Network, {}, {}, 0, kNov06},
    {"tls_cert_path", Source::Config, "tls_cert_path", Need::WhenTrue, "https_enabled", G::Network,
     "/path/to/fullchain.pem", {}, kAdvanced, kNov06},
    {"tls_key_path", Source::Config, "tls_key_path", Need::WhenTrue, "https_enabled", G::Network,
     "/path/to/privkey.pem", {}, kSecret | kAdvanced, kNov06},
    {"api_token", Source::Config, "api_token", Need::Optional, {}, G::Auth, "<random token>", {"32+ random bytes"},
     kSecret, kNov06},
    {"admin_password", Source::Config, "admin_password", Need::WhenNonLoopback, {}, G::Auth, "<strong password>", {},
     kSecret, kNov06},
    {"api_profile.name", Source::Profile, "name", Need::Optional, {}, G::ApiProfiles, "Work OpenAI", {}, 0, kNov06},
    {"api_profile.enabled", Source::Profile, "enabled", Need::Optional, {}, G::ApiProfiles, {}, {}, 0, kNov06},
    {"api_profile.base_url", Source::Profile, "base_url", Need::Always, {}, G::ApiProfiles, kBaseUrlExample, {}, 0,
     kNov06},
    {"api_profile.api_key", Source::Profile, "api_key", Need::Optional, {}, G::ApiProfiles, kKeyExample, {}, kSecret,
     kNov06},
    {"api_profile.model", Source::Profile, "model", Need::Always, {}, G::ApiProfiles, "gpt-4.1-mini", {}, 0, kNov06},
    {"api_profile.priority", Source::Profile, "priority", Need::Optional, {}, G::ApiProfiles, "0", {"0 = try first"},
     kAdvanced, kNov06},
    {"api_profile.context_window_tokens", Source::Profile, "context_window_tokens", Need::Optional, {}, G::ApiProfiles,
     "128000", {"0 = auto-detect"}, kAdvanced, kNov06},
    {"api_profile.effort", Source::Profile, "effort", Need::Optional, {}, G::ApiProfiles, "medium",
     {"empty = global / auto"}, kAdvanced, kDec02},
    {"api_profile.max_cost_per_turn_usd", Source::Profile, "max_cost_per_turn_usd", Need::Optional, {}, G::ApiProfiles,
     "0.05", {"0 = unlimited"}, kAdvanced, kDec02},
    {"api_profile.max_tokens_per_turn", Source::Profile, "max_tokens_per_turn", Need::Optional, {}, G::ApiProfiles,
     "8192", {"8192+ for reasoning models"}, kAdvanced, kNov06},
    {"api_profile.limit_enabled", Source::Profile, "limit_enabled", Need::Optional, {}, G::ApiProfiles, {}, {},
     kAdvanced, kNov06},
    {"api_profile.token_budget", Source::Profile, "token_budget", Need::Optional, {}, G::ApiProfiles, "100000", {},
     kAdvanced, kNov06},
    {"api_profile.gemini_mode", Source::Profile, "gemini_mode", Need::Optional, {}, G::ApiProfiles, {},
     {"on for Google Gemini only"}, kAdvanced, kNov06},
    {"temperature", Source::Config, "temperature", Need::Optional, {}, G::ModelTuning, "0.3", {"0.2-0.7 for code"},
     kAdvanced, kNov06},
    {"max_tokens", Source::Config, "max_tokens", Need::Optional, {}, G::ModelTuning, "8192",
     {"8192+ for reasoning models"}, kAdvanced, kNov06},
}};

// The further settings: optional, without hints or examples, their help under
// "help-custom-" and the key. `path` is given where the prefix rule does not find it.
struct FurtherRow {
  std::string_view key;
  SettingsGroup group;
  unsigned flags;
  std::string_view last_verified;
  std::string_view path = {};
};

constexpr std::array<FurtherRow, 171> kFurtherRows = {{
    {"local_light_mode", G::ModelTuning, 0, "2026-11-07"},
    {"api_switch_mode", G::Model, 0, "2026-11-07"},
    {"memory_store_backend", G::Memory, 0, "2026-11-07"},
    {"memory_remote_base_url", G::Memory, 0, "2026-11-07"},
    {"memory_remote_admin_token", G::Memory, kSecret, "2026-11-07"},
    {"memory_auto_index_project", G::Memory, 0, "2026-11-07"},
    {"memory_index_max_files", G::Memory, 0, "2026-11-07"},
    {"memory_index_max_file_bytes", G::Memory, 0, "2026-11-07"},
    {"memory_embedding_backend", G::Memory, 0, "2026-11-07"},
    {"memory_inject_global_knowledge", G::Memory, 0, "2026-11-07"},
    {"memory_inject_notes", G::Memory, 0, "2026-11-07"},
    {"memory_auto_consolidate", G::Memory, 0, "2026-11-07"},
    {"memory_keep_recent_turns", G::Memory, kAdvanced, "2026-11-07"},
    {"memory_summarize_after_turns", G::Memory, kAdvanced, "2026-11-07"},
    {"memory_max_summary_chars", G::Memory, kAdvanced, "2026-11-07"},
    {"memory_compact_water_tokens", G::Memory, kAdvanced, "2026-11-07"},
    {"memory_context_target_tokens", G::Memory, kAdvanced, "2026-11-07"},
    {"memory_context_hard_tokens", G::Memory, kAdvanced, "2026-11-07"},
    {"memory_context_governor_enabled", G::Memory, 0, "2026-11-07"},
    {"memory_context_focus_max_chars", G::Memory, kAdvanced, "2026-11-07"},
    {"memory_decision_log_max_entries", G::Memory, kAdvanced, "2026-11-07"},
    {"memory_reanchor_every_tool_rounds", G::Memory, kAdvanced, "2026-11-07"},
    {"memory_context_soft_water_pct", G::Memory, kAdvanced, "2026-11-07"},
    {"memory_generative_compact", G::Memory, kAdvanced, "2026-11-07"},
    {"memory_max_tool_result_chars", G::Memory, kAdvanced, "2026-11-07"},
    {"memory_worklog_interval", G::Memory, kAdvanced, "2026-11-07"},
    {"memory_note_preferences", G::Memory, 0, "2026-11-07"},
    {"memory_note_lessons", G::Memory, 0, "2026-11-07"},
    {"memory_note_patterns", G::Memory, 0, "2026-11-07"},
    {"memory_note_facts", G::Memory, 0, "2026-11-07"},
    {"dreaming_lookback_days", G::Memory, kAdvanced, "2026-11-07"},
    {"dreaming_min_recall_count", G::Memory, kAdvanced, "2026-11-07"},
    {"dreaming_deep_score_threshold", G::Memory, kAdvanced, "2026-11-07"},
    {"dreaming_promote_importance", G::Memory, kAdvanced, "2026-11-07"},
    {"dreaming_promote_to_knowledge", G::Memory, 0, "2026-11-07"},
    {"dreaming_ingest_transcripts", G::Memory, 0, "2026-11-07"},
    {"dreaming_require_confirm_deep", G::Memory, 0, "2026-11-07"},
    {"dreaming_fan_out_all_agents", G::Memory, 0, "2026-11-07"},
    {"token_limits_enforce", G::ModelTuning, 0, "2026-11-07"},
    {"token_limits_session_limit", G::ModelTuning, kAdvanced, "2026-11-07"},
    {"token_limits_daily_limit", G::ModelTuning, 0, "2026-11-07"},
    {"token_limits_monthly_limit", G::ModelTuning, 0, "2026-11-07"},
    {"use_auto_pricing", G::ModelTuning, 0, "2026-11-07"},
    {"pricing_input_per_1m", G::ModelTuning, kAdvanced, "2026-11-07"},
    {"pricing_output_per_1m", G::ModelTuning, kAdvanced, "2026-11-07"},
    {"use_agent", G::Network, 0, "2026-11-07"},
    {"agent_zelt_mode", G::Network, 0, "2026-11-07"},
    {"agent_host", G::Network, 0, "2026-11-07"},
    {"agent_port", G::Network, 0, "2026-11-07"},
    {"agent_use_tls", G::Network, 0, "2026-11-07"},
    {"admin_token", G::Network, kSecret, "2026-11-07"},
    {"agent_tls_client_cert", G::Network, 0, "2026-11-07"},
    {"agent_tls_client_key", G::Network, kSecret, "2026-11-07"},
    {"sync_config_from_agent", G::Network, 0, "2026-11-07"},
    {"openai_gateway_default_tool_execution", G::Gateway, kAdvanced, "2026-11-07"},
    {"smtp_encryption", G::Email, kAdvanced, "2026-11-07"},
    {"smtp_tls", G::Email, kAdvanced, "2026-11-07"},
    {"imap_encryption", G::Email, kAdvanced, "2026-11-07"},
    {"imap_tls", G::Email, kAdvanced, "2026-11-07"},
    {"web_search_default_provider", G::Search, 0, "2026-11-07"},
    {"web_search_fetch_provider", G::Search, 0, "2026-11-07"},
    {"web_search_brave_api_key", G::Search, kSecret, "2026-11-07"},
    {"web_search_bing_api_key", G::Search, kSecret, "2026-11-07"},
    {"web_search_google_api_key", G::Search, kSecret, "2026-11-07"},
    {"web_search_google_cx", G::Search, 0, "2026-11-07"},
    {"web_search_serper_api_key", G::Search, kSecret, "2026-11-07"},
    {"web_search_deepseek_api_key", G::Search, kSecret, "2026-11-07"},
    {"web_search_semantic_scholar_api_key", G::Search, kSecret, "2026-11-07"},
    {"remote_mirror_desktop_session", G::Network, 0, "2026-11-07"},
    {"max_tier", G::ModelTuning, kAdvanced, "2026-11-07"},
    {"task_profile", G::Task, 0, "2026-11-07"},
    {"task_plan_mode", G::Task, 0, "2026-11-07"},
    {"task_require_plan_approval", G::Task, 0, "2026-11-07"},
    {"task_batch_confirm_writes", G::Task, 0, "2026-11-07"},
    {"task_steering_enabled", G::Task, 0, "2026-11-07"},
    {"task_skills_lazy_load", G::Task, 0, "2026-11-07"},
    {"task_skills_catalog_mode", G::Task, 0, "2026-11-19"},
    {"task_dynamic_tools", G::Task, 0, "2026-11-19"},
    {"task_read_file_window", G::Task, 0, "2026-11-19"},
    {"task_repo_map", G::Task, 0, "2026-11-20"},
    {"task_durable_inbox_mode", G::Task, 0, "2026-11-19"},
    {"task_inbox_max_pending", G::Task, 0, "2026-11-19"},
    {"task_inbox_max_per_source", G::Task, 0, "2026-11-19"},
    {"task_inbox_lease_secs", G::Task, 0, "2026-11-19"},
    {"task_inbox_retention_days", G::Task, 0, "2026-11-19"},
    {"task_inbox_steer_ttl_mins", G::Task, 0, "2026-11-20"},
    {"correction_enabled", G::Task, 0, "2026-11-26"},
    {"correction_merge_gap_ms", G::Task, 0, "2026-11-26"},
    {"correction_gray_llm", G::Task, 0, "2026-11-26"},
    {"task_workflow_dag_enabled", G::Task, 0, "2026-11-07"},
    {"task_workflow_max_parallel", G::Task, kAdvanced, "2026-11-07"},
    {"task_workflow_auto_advance", G::Task, 0, "2026-11-07"},
    {"task_session_trace", G::Task, 0, "2026-11-07"},
    {"task_agent_teams_enabled", G::Task, 0, "2026-11-07"},
    {"task_group_digest_enabled", G::Task, 0, "2026-11-07"},
    {"task_file_sandbox", G::Task, 0, "2026-11-07"},
    {"task_remote_max_tier", G::Task, 0, "2026-11-07"},
    {"task_max_auto_continue", G::Task, 0, "2026-11-07"},
    {"task_remote_tool_trust_after_approvals", G::Task, 0, "2026-11-07"},
    {"task_non_shell_container", G::Task, 0, "2026-11-07"},
    {"task_merge_conflict_resolver_mode", G::Task, 0, "2026-11-07", "task.merge_conflict_resolver.mode"},
    {"dod_level", G::Task, 0, "2026-11-07"},
    {"dod_tests_must_pass", G::Task, 0, "2026-11-07"},
    {"dod_max_diagnostics", G::Task, kAdvanced, "2026-11-07"},
    {"dod_allowed_path_prefixes", G::Task, kAdvanced, "2026-11-07"},
    {"dod_artifact_paths", G::Task, kAdvanced, "2026-11-07"},
    {"dod_allow_skip_when_unavailable", G::Task, 0, "2026-11-07"},
    {"dod_doc_file_extensions", G::Task, 0, "2026-11-07"},
    {"dod_tooling_path_prefixes", G::Task, 0, "2026-11-07"},
    {"dod_reviewer", G::Task, 0, "2026-11-07"},
    {"dod_reviewer_profile", G::Task, kAdvanced, "2026-11-07"},
    {"dod_reviewer_max_attempts", G::Task, kAdvanced, "2026-11-07"},
    {"task_model_routing_auto_effort", G::Task, 0, "2026-11-07"},
    {"task_model_routing_effort_fallback", G::Task, kAdvanced, "2026-11-07"},
    {"task_model_routing_budget_usd", G::Task, kAdvanced, "2026-11-07", "task.model_routing.task_budget_usd"},
    {"task_model_routing_budget_tokens", G::Task, kAdvanced, "2026-11-07", "task.model_routing.task_budget_tokens"},
    {"task_model_routing_on_budget_exceeded", G::Task, kAdvanced, "2026-11-07"},
    {"task_delegation_worktree", G::Task, 0, "2026-11-07"},
    {"task_delegation_auto_write_tools", G::Task, 0, "2026-11-07"},
    {"delegation_max_spawn_depth", G::Task, kAdvanced, "2026-11-07"},
    {"delegation_iteration_budget", G::Task, kAdvanced, "2026-11-07"},
    {"delegation_spawn_paused", G::Task, 0, "2026-11-07"},
    {"terminal_backend", G::Task, 0, "2026-11-07"},
    {"terminal_docker_image", G::Task, kAdvanced, "2026-11-07"},
    {"terminal_docker_sandbox", G::Task, kAdvanced, "2026-11-07"},
    {"terminal_delegation_docker", G::Task, kAdvanced, "2026-11-07"},
    {"terminal_os_sandbox", G::Task, 0, "2026-11-07"},
    {"terminal_os_sandbox_allow_network", G::Task, 0, "2026-11-07"},
    {"terminal_require_full_sandbox", G::Task, 0, "2026-11-19"},
    {"terminal_bare_binary_allowlist", G::Task, 0, "2026-11-07"},
    {"terminal_bare_binary_extra", G::Task, kAdvanced, "2026-11-07"},
    {"terminal_ssh_target", G::Task, kAdvanced, "2026-11-07"},
    {"terminal_ssh_workdir", G::Task, kAdvanced, "2026-11-07"},
    {"hooks_enabled", G::Task, 0, "2026-11-07"},
    {"hooks_timeout_secs", G::Task, kAdvanced, "2026-11-07"},
    {"hooks_pre_tool", G::Task, 0, "2026-11-07"},
    {"hooks_post_tool", G::Task, 0, "2026-11-07"},
    {"mcp_enabled", G::Task, 0, "2026-11-07"},
    {"mcp_auto_start", G::Task, 0, "2026-11-07"},
    {"mcp_warm_on_start", G::Task, 0, "2026-11-07"},
    {"agent_profile_name", G::Agents, 0, "2026-11-07"},
    {"agent_profile_description", G::Agents, 0, "2026-11-07"},
    {"agent_profile_system_prompt", G::Agents, 0, "2026-11-07"},
    {"agent_api_binding", G::Agents, 0, "2026-11-07"},
    {"agent_capability_enabled", G::Agents, 0, "2026-11-07"},
    {"agent_tools_allow", G::Agents, 0, "2026-11-07"},
    {"agent_tools_deny", G::Agents, 0, "2026-11-07"},
    {"agent_max_tier", G::Agents, 0, "2026-11-07"},
    {"agent_skills_allow", G::Agents, 0, "2026-11-07"},
    {"agent_soul_display_name", G::Agents, 0, "2026-11-07"},
    {"agent_soul_role_description", G::Agents, 0, "2026-11-07"},
    {"agent_soul_soul", G::Agents, 0, "2026-11-07"},
    {"agent_soul_operating_rules", G::Agents, 0, "2026-11-07"},
    {"agent_soul_user_context", G::Agents, 0, "2026-11-07"},
    {"agent_soul_custom_instructions", G::Agents, 0, "2026-11-07"},
    {"agent_soul_tone", G::Agents, 0, "2026-11-07"},
    {"agent_full_prompt_override", G::Agents, 0, "2026-11-07"},
    {"agent_global_user_context", G::Agents, 0, "2026-11-07", "agent_init.global_user_context"},
    {"skill_builtin_enabled", G::Skills, 0, "2026-11-07"},
    {"skill_custom_name", G::Skills, 0, "2026-11-07"},
    {"skill_custom_description", G::Skills, 0, "2026-11-07"},
    {"skill_custom_system_prompt", G::Skills, 0, "2026-11-07"},
    {"skill_custom_tags", G::Skills, 0, "2026-11-07"},
    {"skill_custom_auto_allow_tools", G::Skills, 0, "2026-11-07"},
    {"mcp_server_name", G::Task, 0, "2026-11-07"},
    {"mcp_server_command", G::Task, 0, "2026-11-07"},
    {"mcp_server_args", G::Task, 0, "2026-11-07"},
    {"mcp_server_url", G::Task, 0, "2026-11-07"},
    {"mcp_server_transport", G::Task, 0, "2026-11-07"},
    {"mcp_server_bearer_token", G::Task, kSecret, "2026-11-07"},
    {"mcp_server_max_parallel", G::Task, 0, "2026-11-07"},
}};

static_assert(kCoreRows.size() + kFurtherRows.size() == 202);

// The path of a further setting: the key with the first matching prefix replaced.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kFurtherPathPrefixes = {{
    {"memory_", "memory."},
    {"dreaming_", "memory.dreaming."},
    {"dod_", "task.completion_criteria."},
    {"terminal_", "task.terminal."},
    {"hooks_", "task.hooks."},
    {"mcp_", "task.mcp."},
    {"delegation_", "task.delegation."},
    {"correction_", "correction."},
    {"token_limits_", "token_limits."},
    {"pricing_", "pricing."},
    {"web_search_", "web_search."},
    {"openai_gateway_", "openai_gateway."},
    {"task_model_routing_", "task.model_routing."},
    {"task_", "task."},
}};

// Generated entries that are needed only when a switch is on or another setting is set.
struct GeneratedNeed {
  std::string_view key;
  bool when_set;  // WhenSet rather than WhenTrue
  std::string_view other;
};

constexpr std::array<GeneratedNeed, 30> kGeneratedNeeds = {{
    {"telegram_bot_token", false, "telegram_enabled"},
    {"wechat_corp_id", false, "wechat_enabled"},
    {"wechat_agent_secret", false, "wechat_enabled"},
    {"wechat_agent_id", false, "wechat_enabled"},
    {"wechat_callback_token", false, "wechat_enabled"},
    {"wechat_encoding_aes_key", false, "wechat_enabled"},
    {"personal_wechat_bot_token", false, "personal_wechat_enabled"},
    {"discord_bot_token", false, "discord_enabled"},
    {"discord_public_key", false, "discord_enabled"},
    {"slack_bot_token", false, "slack_enabled"},
    {"slack_signing_secret", false, "slack_enabled"},
    {"lark_app_id", false, "lark_enabled"},
    {"lark_app_secret", false, "lark_enabled"},
    {"lark_verification_token", false, "lark_enabled"},
    {"dingtalk_webhook_token", false, "dingtalk_enabled"},
    {"dingtalk_secret", false, "dingtalk_enabled"},
    {"whatsapp_phone_number_id", false, "whatsapp_enabled"},
    {"whatsapp_api_token", false, "whatsapp_enabled"},
    {"whatsapp_app_secret", false, "whatsapp_enabled"},
    {"whatsapp_verify_token", false, "whatsapp_enabled"},
    {"matrix_homeserver", false, "matrix_enabled"},
    {"matrix_user_id", false, "matrix_enabled"},
    {"matrix_access_token", false, "matrix_enabled"},
    {"irc_server", false, "irc_enabled"},
    {"irc_nick", false, "irc_enabled"},
    {"irc_channel", false, "irc_enabled"},
    {"perm_system_sudo_password", false, "perm_system_sudo"},
    {"smtp_host", true, "smtp_from"},
    {"smtp_user", true, "smtp_from"},
    {"smtp_pass", true, "smtp_from"},
}};

constexpr std::array<std::string_view, 28> kAdvancedGenerated = {
    "browser_helper_script", "browser_timeout_secs", "browser_container_image", "secret_guard_register_on_detect",
    "secret_guard_stale_detected_days", "task_tool_soft_timeout_secs", "task_tool_hard_timeout_secs",
    "task_reflexion_max_retries", "task_reflexion_backoff_base_ms", "task_reflexion_max_consecutive_failures",
    "task_scheduled_max_parallel", "task_scheduled_interactive_reserved_slots", "task_provider_max_concurrent",
    "task_scheduler_aging_secs", "task_local_provider_max_concurrent", "self_evolution_gate_level",
    "self_evolution_gate_timeout_secs", "self_evolution_keep_snapshots", "self_evolution_l2_samples",
    "self_evolution_l2_score_epsilon_bps", "self_evolution_l2_token_budget", "gateway_rate_limit_per_min",
    "gateway_models_cache_ttl_secs", "gateway_max_messages", "gateway_max_content_chars", "gateway_max_body_bytes",
    "report_log_lines", "report_max_attachment_bytes",
};

constexpr std::string_view kGeneratedVerified = "2026-11-07";

std::string core_help_id(std::string_view key) {
  // The one core id that does not follow the rule keeps its shorter historical name.
  if (key == "api_profile.max_cost_per_turn_usd") return "help-api-profile-max-cost-per-turn";
  std::string id = "help-";
  for (char c : key) id += (c == '_' || c == '.') ? '-' : c;
  return id;
}

SettingsHelpEntry core_entry(const CoreRow& row) {
  SettingsHelpEntry e;
  e.key = std::string(row.key);
  if (row.source == Source::Config) {
    e.value_source = ConfigPath{std::string(row.path)};
  } else {
    e.value_source = ApiProfilePath{std::string(row.path)};
  }
  switch (row.need) {
    case Need::Always: e.requirement = Always{}; break;
    case Need::Optional: e.requirement = Optional{}; break;
    case Need::WhenTrue: e.requirement = WhenTrue{std::string(row.need_key)}; break;
    case Need::WhenNonLoopback: e.requirement = WhenNonLoopback{}; break;
  }
  e.help_message_id = core_help_id(row.key);
  for (std::string_view hint : row.recommended)
    if (!hint.empty()) e.recommended.emplace_back(hint);
  if (!row.example.empty()) e.example = std::string(row.example);
  e.last_verified = std::string(row.last_verified);
  e.secret = (row.flags & kSecret) != 0;
  e.advanced = (row.flags & kAdvanced) != 0;
  e.group = row.group;
  return e;
}

SettingValueSource further_source(const FurtherRow& row) {
  if (row.key.starts_with("mcp_server_") || row.group == G::Skills ||
      (row.group == G::Agents && row.path.empty()))
    return NoDefault{};
  if (!row.path.empty()) return ConfigPath{std::string(row.path)};
  for (const auto& [prefix, path_prefix] : kFurtherPathPrefixes)
    if (row.key.starts_with(prefix)) return ConfigPath{std::string(path_prefix) + std::string(row.key.substr(prefix.size()))};
  return ConfigPath{std::string(row.key)};
}

SettingsHelpEntry further_entry(const FurtherRow& row) {
  SettingsHelpEntry e;
  e.key = std::string(row.key);
  e.value_source = further_source(row);
  e.help_message_id = "help-custom-" + std::string(row.key);
  e.last_verified = std::string(row.last_verified);
  e.secret = (row.flags & kSecret) != 0;
  e.advanced = (row.flags & kAdvanced) != 0;
  e.group = row.group;
  return e;
}

SettingsHelpEntry generated_entry(const std::string& key, SettingsGroup group, bool secret) {
  SettingsHelpEntry e;
  e.key = key;
  e.value_source = BoundKey{};
  for (const auto& need : kGeneratedNeeds) {
    if (need.key != key) continue;
    if (need.when_set) {
      e.requirement = WhenSet{std::string(need.other)};
    } else {
      e.requirement = WhenTrue{std::string(need.other)};
    }
  }
  e.help_message_id = "help-" + key;
  e.last_verified = std::string(kGeneratedVerified);
  e.secret = secret;
  e.advanced = std::ranges::find(kAdvancedGenerated, key) != kAdvancedGenerated.end();
  e.group = group;
  return e;
}

// The value at a dotted path, or null when the walk leaves the objects.
json lookup_path(const json& root, std::string_view path) {
  const json* current = &root;
  while (true) {
    const auto dot = path.find('.');
    if (!current->is_object()) return nullptr;
    const auto it = current->find(std::string(path.substr(0, dot)));
    if (it == current->end()) return nullptr;
    current = &*it;
    if (dot == std::string_view::npos) return *current;
    path.remove_prefix(dot + 1);
  }
}

std::string display_value(const json& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  // Numbers, booleans, lists and objects as compact JSON; floating numbers come out in their
  // shortest form that reads back the same, always with a fraction or exponent.
  return value.dump();
}

const json& default_config_document() {
  static const json document = config::ai_config_to_json(config::default_ai_config());
  return document;
}

const json& new_profile_document() {
  static const json document = record::to_json(config::new_api_profile("", ""));
  return document;
}

}  // namespace

std::string_view group_display_name(SettingsGroup group) {
  for (const auto& row : kGroups)
    if (row.group == group) return row.display_name;
  return {};
}

std::optional<SettingsGroup> group_from_id(std::string_view id) {
  for (const auto& row : kGroups)
    if (row.id && *row.id == id) return row.group;
  return std::nullopt;
}

std::string requirement_text(const SettingRequirement& requirement) {
  struct Visitor {
    std::string operator()(const Always&) const { return "always"; }
    std::string operator()(const Optional&) const { return "optional"; }
    std::string operator()(const WhenTrue& r) const { return "when " + r.key + "=true"; }
    std::string operator()(const WhenSet& r) const { return "when " + r.key + " is set"; }
    std::string operator()(const WhenNonLoopback&) const { return "when listening on a non-loopback address"; }
  };
  return std::visit(Visitor{}, requirement);
}

std::vector<SettingsHelpEntry> build_settings_help_catalogue(const json& annotated_schema) {
  std::vector<SettingsHelpEntry> catalogue;
  catalogue.reserve(kCoreRows.size() + kFurtherRows.size() + 160);
  for (const auto& row : kCoreRows) catalogue.push_back(core_entry(row));
  for (const auto& row : kFurtherRows) catalogue.push_back(further_entry(row));
  if (!annotated_schema.is_object()) return catalogue;

  std::vector<std::string> secrets;
  if (const auto it = annotated_schema.find("x-secrets"); it != annotated_schema.end() && it->is_array())
    for (const auto& item : *it)
      if (item.is_string()) secrets.push_back(item.get<std::string>());

  const auto groups = annotated_schema.find("x-groups");
  if (groups == annotated_schema.end() || !groups->is_array()) return catalogue;
  for (const auto& element : *groups) {
    if (!element.is_object()) continue;
    const auto id = element.find("id");
    if (id == element.end() || !id->is_string()) continue;
    const auto group = group_from_id(id->get_ref<const std::string&>());
    if (!group) continue;
    const auto fields = element.find("fields");
    if (fields == element.end() || !fields->is_array()) continue;
    for (const auto& field : *fields) {
      if (!field.is_string()) continue;
      const auto& key = field.get_ref<const std::string&>();
      if (find_settings_help(catalogue, key) != nullptr) continue;
      catalogue.push_back(generated_entry(key, *group, std::ranges::find(secrets, key) != secrets.end()));
    }
  }
  return catalogue;
}

const std::vector<SettingsHelpEntry>& settings_help_catalogue() {
  static const std::vector<SettingsHelpEntry> catalogue = build_settings_help_catalogue(admin_config_schema_json());
  return catalogue;
}

const SettingsHelpEntry* find_settings_help(const std::vector<SettingsHelpEntry>& catalogue, std::string_view key) {
  const auto it = std::ranges::find_if(catalogue, [key](const SettingsHelpEntry& e) { return e.key == key; });
  return it == catalogue.end() ? nullptr : &*it;
}

const SettingsHelpEntry* find_settings_help(std::string_view key) {
  return find_settings_help(settings_help_catalogue(), key);
}

std::optional<std::string> setting_default_display(std::string_view key) {
  const SettingsHelpEntry* entry = find_settings_help(key);
  if (entry == nullptr) return std::nullopt;
  if (key == "api_profile.token_budget") return "unlimited";
  if (key == "api_profile.max_tokens_per_turn") return "global max_tokens";
  struct Visitor {
    std::string_view key;
    std::optional<std::string> operator()(const ConfigPath& s) const {
      return display_value(lookup_path(default_config_document(), s.path));
    }
    std::optional<std::string> operator()(const ApiProfilePath& s) const {
      return display_value(lookup_path(new_profile_document(), s.path));
    }
    std::optional<std::string> operator()(const BoundKey&) const {
      std::string path(key);
      const json& schema = admin_config_schema_json();
      if (const auto binds = schema.find("x-binds"); binds != schema.end() && binds->is_object())
        if (const auto it = binds->find(path); it != binds->end() && it->is_string()) path = it->get<std::string>();
      return display_value(lookup_path(default_config_document(), path));
    }
    std::optional<std::string> operator()(const NoDefault&) const { return std::nullopt; }
  };
  return std::visit(Visitor{key}, entry->value_source);
}

std::map<std::string, std::size_t> count_entries_by_group(const std::vector<SettingsHelpEntry>& catalogue) {
  std::map<std::string, std::size_t> counts;
  for (const auto& entry : catalogue) ++counts[std::string(group_display_name(entry.group))];
  return counts;
}

json settings_section_summary(const std::map<std::string, std::size_t>& counts) {
  // std::map already walks its names in ascending byte order.
  auto out = json::array();
  for (const auto& [name, count] : counts) out.push_back({{"group", name}, {"fields", count}});
  return out;
}

}  // namespace zelt::config_schema
