// The AI configuration: the one record that `config.json` holds, with its nested settings and the
// three groups of keys that stand flattened at its top level. This file gives the record, its
// field list for the record engine (the order keys are written in), the value each key takes when
// a file lacks it, and the record default used when there is no file at all. Reading and writing
// the file's text are in config_file.hpp; the secret fields are listed in config_secret_fields.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ai/config/agent_init_config.hpp"
#include "ai/config/agent_profile.hpp"
#include "ai/config/agent_task_settings.hpp"
#include "ai/config/agent_zelt_settings.hpp"
#include "ai/config/api_profile.hpp"
#include "ai/config/api_profile_normalization.hpp"
#include "ai/config/api_provider.hpp"
#include "ai/config/api_switch_mode.hpp"
#include "ai/config/automation_hook_settings.hpp"
#include "ai/config/browser_settings.hpp"
#include "ai/config/correction_settings.hpp"
#include "ai/config/email_settings.hpp"
#include "ai/config/external_write_guard_settings.hpp"
#include "ai/config/light_mode_snapshot.hpp"
#include "ai/config/mcp_server_config.hpp"
#include "ai/config/media_api_settings.hpp"
#include "ai/config/memory_settings.hpp"
#include "ai/config/model_pricing.hpp"
#include "ai/config/open_ai_gateway_settings.hpp"
#include "ai/config/permission_settings.hpp"
#include "ai/config/prompt_language.hpp"
#include "ai/config/reasoning_effort.hpp"
#include "ai/config/remote_settings.hpp"
#include "ai/config/report_settings.hpp"
#include "ai/config/secret_guard_config.hpp"
#include "ai/config/self_config_journal.hpp"
#include "ai/config/self_evolution_config.hpp"
#include "ai/config/team_settings.hpp"
#include "ai/config/token_limits.hpp"
#include "ai/config/tool_tier.hpp"
#include "ai/config/web_search_settings.hpp"
#include "base/record/record.hpp"

namespace zelt::config {

// The profile list of the record default: the one profile "primary" named "主 API", as
// normalize_api_profiles() makes it for an empty list.
std::vector<ApiProfile> default_api_profiles();

// The member initialisers are the record default (default_ai_config()). A configuration file is
// read by other rules: six keys are required (`enabled`, `temperature`, `max_tokens`,
// `permissions`, `token_limits`, `pricing`, tested in this order), and four missing keys read
// differently from the record default: `api_profiles` as an empty list (the loader's profile
// normalisation adds "primary" afterwards), `use_auto_pricing` as false, `prompt_language` as `Zh`
// whatever the process chose, and the remote keys `http_enabled` and `telegram_enabled` as false.
// Every other missing key takes its member initialiser. Only `light_mode_snapshot`,
// `project_root` and `default_workspace` accept null (as absent). Values are taken as they come:
// nothing is clamped or cross-checked (an `active_api_id` may name no profile).
//
// Secret fields (the top-level `api_key` and those of the nested records) hold whatever text the
// file holds, encrypted or not; the loader decrypts after reading and the saver encrypts before
// writing (config_secret_fields.hpp lists them).
//
// Its constructors, assignments, destructor and comparison are compiled once, in ai_config.cpp,
// with the compiler's own definitions: the record holds some hundred members and nested records,
// and each file that built, copied or destroyed one inline spent seconds compiling those members.
struct AiConfig {
  AiConfig();
  AiConfig(const AiConfig&);
  AiConfig(AiConfig&&) noexcept;
  AiConfig& operator=(const AiConfig&);
  AiConfig& operator=(AiConfig&&) noexcept;
  ~AiConfig();

  // The master switch of the AI functions.
  bool enabled = false;
  // The legacy single endpoint; the loader keeps these equal to the active profile's.
  std::string base_url;
  std::string api_key;
  std::string model;
  std::vector<ApiProfile> api_profiles = default_api_profiles();
  // Providers a profile may name in its `provider_id`.
  std::vector<ApiProvider> api_providers;
  // The `id` of the active profile.
  std::string active_api_id = std::string(kPrimaryProfileId);
  // The `id` of the profile used for summaries; empty when none is set.
  std::string summarize_profile;
  ApiSwitchMode api_switch_mode = ApiSwitchMode::Auto;
  bool local_light_mode = false;
  // The settings the light mode changed, kept to restore them.
  std::optional<LightModeSnapshot> light_mode_snapshot;
  // The sampling temperature; a value that is not finite is written as null.
  float temperature = 0.7f;
  // The largest answer length requested.
  std::uint32_t max_tokens = 16384;
  PermissionSet permissions;
  ExternalWriteGuardSettings external_write_guard;
  // The highest tool tier offered to the model.
  ToolTier max_tier = ToolTier::Standard;
  std::optional<std::string> project_root;
  std::optional<std::string> default_workspace;
  // Further folders the agent may use.
  std::vector<std::string> authorized_roots;
  TokenLimits token_limits;
  // The prices that apply while automatic pricing is off.
  ModelPricing pricing;
  // Take prices from the built-in price table of the active model.
  bool use_auto_pricing = true;
  // The agents' personas; the loader adds the built-in agents.
  AgentInitConfig agent_init;
  PromptLanguage prompt_language = current_prompt_language();
  // The user's own agents.
  std::vector<AgentProfile> custom_agents;
  // Agent identifier to the `id` of the API profile it uses.
  std::map<std::string, std::string> agent_api_bindings;
  // Built-in agents the user has hidden.
  std::vector<std::string> hidden_builtin_agent_ids;
  // The first setup is complete; the loader clears it when stored keys fail to decrypt.
  bool initialized = false;
  MemorySettings memory;
  ReportSettings report;
  SecretGuardConfig secret_guard;
  WebSearchSettings web_search;
  BrowserSettings browser;
  MediaApiSettings media_apis;
  OpenAiGatewaySettings openai_gateway;
  // Flattened: their keys stand at the top level, between `openai_gateway` and `team`.
  RemoteSettings remote;
  AgentZeltSettings agent_zelt;
  EmailSettings email;
  // Team administration from the remote channels.
  TeamSettings team;
  ReasoningEffort reasoning_effort = ReasoningEffort::None;
  // The cache of model responses.
  bool response_cache_enabled = true;
  std::size_t response_cache_max_entries = 1000;
  std::uint64_t response_cache_ttl_secs = 1800;
  std::uint64_t response_cache_query_ttl_secs = 600;
  bool streaming_enabled = true;
  // Ask for a plan before acting.
  bool plan_first_enabled = false;
  AutomationHookSettings automation_hook;
  CorrectionSettings correction;
  // Turn, tool, inbox, delegation and scheduling limits.
  AgentTaskSettings task;
  // The agent may change its own configuration.
  bool self_config_authorized = false;
  std::vector<SelfConfigAuditEntry> self_config_audit_log;
  std::vector<SelfConfigRollback> self_config_rollbacks;
  SelfEvolutionConfig self_evolution;

  bool operator==(const AiConfig&) const;
};

// The missing-key values that differ from the member initialisers are given here; the writers
// leave out `api_providers` and `agent_api_bindings` when empty and `light_mode_snapshot` when
// absent, and write every other key (an absent `project_root` or `default_workspace` as null).
// Missing keys and the flattened groups' faults are reported just before the closing brace.
constexpr auto record_fields(record::of<AiConfig>) {
  using R = AiConfig;
  using record::default_value;
  using record::default_with;
  using record::field;
  using record::flatten;
  using record::skip_if_empty;
  return record::describe<R>(
             "AiConfig", field("enabled", &R::enabled), field("base_url", &R::base_url, default_value),
             field("api_key", &R::api_key, default_value), field("model", &R::model, default_value),
             field("api_profiles", &R::api_profiles, default_with([] { return std::vector<ApiProfile>{}; })),
             field("api_providers", &R::api_providers, default_value, skip_if_empty),
             field("active_api_id", &R::active_api_id, default_value),
             field("summarize_profile", &R::summarize_profile, default_value),
             field("api_switch_mode", &R::api_switch_mode, default_value),
             field("local_light_mode", &R::local_light_mode, default_value),
             field("light_mode_snapshot", &R::light_mode_snapshot, record::skip_if_none),
             field("temperature", &R::temperature), field("max_tokens", &R::max_tokens),
             field("permissions", &R::permissions),
             field("external_write_guard", &R::external_write_guard, default_value),
             field("max_tier", &R::max_tier, default_value), field("project_root", &R::project_root),
             field("default_workspace", &R::default_workspace),
             field("authorized_roots", &R::authorized_roots, default_value),
             field("token_limits", &R::token_limits), field("pricing", &R::pricing),
             field("use_auto_pricing", &R::use_auto_pricing, default_with([] { return false; })),
             field("agent_init", &R::agent_init, default_value),
             field("prompt_language", &R::prompt_language, default_with([] { return PromptLanguage::Zh; })),
             field("custom_agents", &R::custom_agents, default_value),
             field("agent_api_bindings", &R::agent_api_bindings, default_value, skip_if_empty),
             field("hidden_builtin_agent_ids", &R::hidden_builtin_agent_ids, default_value),
             field("initialized", &R::initialized, default_value), field("memory", &R::memory, default_value),
             field("report", &R::report, default_value), field("secret_guard", &R::secret_guard, default_value),
             field("web_search", &R::web_search, default_value), field("browser", &R::browser, default_value),
             field("media_apis", &R::media_apis, default_value),
             field("openai_gateway", &R::openai_gateway, default_value), flatten(&R::remote),
             flatten(&R::agent_zelt), flatten(&R::email), field("team", &R::team, default_value),
             field("reasoning_effort", &R::reasoning_effort, default_value),
             field("response_cache_enabled", &R::response_cache_enabled, default_value),
             field("response_cache_max_entries", &R::response_cache_max_entries, default_value, record::usize),
             field("response_cache_ttl_secs", &R::response_cache_ttl_secs, default_value),
             field("response_cache_query_ttl_secs", &R::response_cache_query_ttl_secs, default_value),
             field("streaming_enabled", &R::streaming_enabled, default_value),
             field("plan_first_enabled", &R::plan_first_enabled, default_value),
             field("automation_hook", &R::automation_hook, default_value),
             field("correction", &R::correction, default_value), field("task", &R::task, default_value),
             field("self_config_authorized", &R::self_config_authorized, default_value),
             field("self_config_audit_log", &R::self_config_audit_log, default_value),
             field("self_config_rollbacks", &R::self_config_rollbacks, default_value),
             field("self_evolution", &R::self_evolution, default_value))
      .with(record::MissingPoint::before_close);
}
ZELT_RECORD_CODEC_DECLARE(AiConfig);

// The record default: the configuration of an agent without a configuration file, and the one
// the loader falls back to when the file cannot be read. Built afresh on every call; its prompt
// language is current_prompt_language() at the time of the call.
AiConfig default_ai_config();

// The task section of the record default, also taken by a file without a `task` key.
AgentTaskSettings default_ai_settings_section();

// The MCP server list of the record default and of a `task.mcp` without `servers`: the preset
// "filesystem" server alone.
std::vector<McpServerConfig> default_mcp_servers();

}  // namespace zelt::config
