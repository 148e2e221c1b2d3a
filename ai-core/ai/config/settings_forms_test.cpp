// The settings records as the configuration routes write them and the configuration file reads
// them, one table per group of records: what a text reads as (shown as the record written back in
// compact text, keys in declaration order, so defaults and left-out keys show in one string) or
// the exact error, the written key lists, and the byte order of the value tree.
//
// No row reads a legacy `durable_inbox_mode` word: its notice is logged once per process, and the
// tests of that notice run in forked children that must not inherit a spent notice.
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/agent_init_config.hpp"
#include "ai/config/agent_task_settings.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/config/automation_hook_settings.hpp"
#include "ai/config/browser_settings.hpp"
#include "ai/config/config_file.hpp"
#include "ai/config/config_file_testing.hpp"
#include "ai/config/external_write_guard_settings.hpp"
#include "ai/config/feature_records_testing.hpp"
#include "ai/config/light_mode_snapshot.hpp"
#include "ai/config/permission_settings.hpp"
#include "ai/config/secret_guard_config.hpp"
#include "ai/config/secret_masking.hpp"
#include "ai/config/team_settings.hpp"
#include "ai/config/web_search_settings.hpp"

namespace zelt::config {
namespace {

// What reading `text` as R gives on both roads: the read record written back as compact text, or
// the error both roads report (the text road's with its position, which is dropped here).
template <class R>
std::string settings_form_read(std::string_view text) {
  auto by_text = testing::read_text<R>(text);
  auto by_value = testing::read_value<R>(text);
  if (by_text && by_value)
    return *by_text == *by_value ? record::to_text_compact(*by_text) : std::string("the roads disagree");
  if (by_text) return "only the text road reads; the value road: " + by_value.error().message;
  if (by_value) return "only the value road reads; the text road: " + by_text.error().message;
  const std::string& message = by_value.error().message;
  if (!by_text.error().message.starts_with(message + " at line ")) return "the roads differ: " + by_text.error().message;
  return message;
}

// The text road alone, position dropped: for a repeated key, which a parsed value cannot hold.
template <class R>
std::string settings_form_read_text(std::string_view text) {
  auto read = testing::read_text<R>(text);
  if (read) return record::to_text_compact(*read);
  const std::string& message = read.error().message;
  return message.substr(0, message.rfind(" at line "));
}

// The member at `pointer` of the value tree of what `text` reads as on both roads, or the error.
template <class R>
std::string settings_form_member(std::string_view text, const char* pointer) {
  const std::string read = settings_form_read<R>(text);
  auto record = testing::read_value<R>(text);
  if (!record || !read.starts_with("{")) return read;
  const nlohmann::json value = record::to_json(*record);
  const nlohmann::json::json_pointer at(pointer);
  return value.contains(at) ? value.at(at).dump() : std::string("(left out)");
}

// The keys of `r`'s value tree, in its order, joined by ",".
template <class R>
std::string settings_form_value_keys(const R& r) {
  const nlohmann::json value = record::to_json(r);
  std::string out;
  for (const auto& member : value.items()) out += (out.empty() ? "" : ",") + member.key();
  return out;
}

// The keys in writing order (declaration order), joined by ",".
template <class R>
std::string settings_form_written_keys(const R& r) {
  const auto value = record::to_json<R, nlohmann::ordered_json>(r);
  std::string out;
  for (const auto& member : value.items()) out += (out.empty() ? "" : ",") + member.key();
  return out;
}

struct SettingsFormRow {
  std::string what;
  std::string got;
  std::string want;
};

void expect_settings_form_rows(const std::vector<SettingsFormRow>& rows) {
  for (const SettingsFormRow& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.got, row.want);
  }
}

// The member `key` of the configuration's JSON form for a configuration file holding the required
// keys and `members`.
std::string settings_form_config_member(std::initializer_list<testing::Member> members, const nlohmann::json::json_pointer& key) {
  const AiConfig config = testing::read_both(testing::config_text(members));
  const nlohmann::json value = ai_config_to_json(config);
  return value.contains(key) ? value.at(key).dump() : std::string("(left out)");
}

constexpr const char* kRequiredPermissions =
    R"({"file":{"read":true,"write":false},"project":{"read":true,"write":true},"system":{"shell":true}})";

TEST(SettingsForms, WebSearchSettings) {
  WebSearchSettings keyed;
  keyed.brave_api_key = "brave-1";
  keyed.google_cx = "cx-1";
  nlohmann::json shown = ai_config_to_json([&] {
    AiConfig config = default_ai_config();
    config.web_search = keyed;
    return config;
  }());
  mask_config_secrets(shown);
  expect_settings_form_rows({
      {"an empty object", settings_form_read<WebSearchSettings>("{}"),
       R"({"enabled":false,"default_provider":"duck_duck_go","max_results":8,"fetch_cache_ttl_secs":3600,)"
       R"("fetch_ssrf_allowlist":[],"brave_api_key":"","bing_api_key":"","google_api_key":"","google_cx":"",)"
       R"("serper_api_key":"","deepseek_api_key":"","fetch_provider":"native","semantic_scholar_api_key":""})"},
      {"no result wanted", settings_form_member<WebSearchSettings>(R"({"max_results":0})", "/max_results"), "0"},
      {"too many results", settings_form_read<WebSearchSettings>(R"({"max_results":256})"),
       "invalid value: integer `256`, expected u8"},
      {"a shortened provider", settings_form_read<WebSearchSettings>(R"({"default_provider":"google"})"),
       "unknown variant `google`, expected one of `duck_duck_go`, `brave`, `bing`, `google_cse`, `serper`, "
       "`deepseek`, `arxiv`, `semantic_scholar`, `pub_med`"},
      {"a provider in capitals", settings_form_read<WebSearchSettings>(R"({"default_provider":"GOOGLE_CSE"})"),
       "unknown variant `GOOGLE_CSE`, expected one of `duck_duck_go`, `brave`, `bing`, `google_cse`, `serper`, "
       "`deepseek`, `arxiv`, `semantic_scholar`, `pub_med`"},
      {"the one-key object form",
       settings_form_member<WebSearchSettings>(R"({"default_provider":{"google_cse":null}})", "/default_provider"),
       R"("google_cse")"},
      {"a fetch provider", settings_form_read<WebSearchSettings>(R"({"fetch_provider":"DeepSeek"})"),
       "unknown variant `DeepSeek`, expected `native` or `deepseek`"},
      {"a repeated key", settings_form_read_text<WebSearchSettings>(R"({"enabled":true,"enabled":true})"),
       "duplicate field `enabled`"},
      {"not an object", settings_form_read<WebSearchSettings>("true"),
       "invalid type: boolean `true`, expected struct WebSearchSettings"},
      {"the value tree's order", settings_form_value_keys(WebSearchSettings{}),
       "bing_api_key,brave_api_key,deepseek_api_key,default_provider,enabled,fetch_cache_ttl_secs,fetch_provider,"
       "fetch_ssrf_allowlist,google_api_key,google_cx,max_results,semantic_scholar_api_key,serper_api_key"},
      {"a key as stored", record::to_json(keyed).at("brave_api_key").dump(), R"("brave-1")"},
      {"a key as shown", shown.at("web_search").at("brave_api_key").dump(), R"("***")"},
      {"the engine as shown", shown.at("web_search").at("google_cx").dump(), R"("cx-1")"},
      {"an unset key as shown", shown.at("web_search").at("bing_api_key").dump(), R"("")"},
      {"a configuration without the section",
       settings_form_config_member({}, nlohmann::json::json_pointer("/web_search")),
       record::to_json(WebSearchSettings{}).dump()},
  });
}

TEST(SettingsForms, PermissionAndGuardSettings) {
  std::vector<SettingsFormRow> rows = {
      // A missing `sudo` reads false, not true: a trimmed file never switches sudo on.
      {"the required members alone", settings_form_read<PermissionSet>(kRequiredPermissions),
       R"({"file":{"read":true,"write":false},"project":{"read":true,"write":true},"system":{"shell":true,"sudo":false},)"
       R"("app":{"control":true},"network":{"web_search":true},"security":{"allow_curl_wget":false,)"
       R"("allow_pipe_to_shell":false,"allow_base64_exec":false,"block_destructive":true},)"
       R"("memory":{"sensitive_read":false},"user_customized":false})"},
      {"members given empty",
       settings_form_read<PermissionSet>(
           R"({"file":{"read":true,"write":false},"project":{"read":true,"write":true},"system":{"shell":true},)"
           R"("app":{},"network":{},"security":{},"memory":{},"tool_overrides":[],"allowed_write_prefixes":[]})"),
       settings_form_read<PermissionSet>(kRequiredPermissions)},
      {"overrides and prefixes",
       settings_form_read<PermissionSet>(
           R"({"file":{"read":true,"write":true},"project":{"read":true,"write":true},"system":{"shell":true},)"
           R"("tool_overrides":[{"mode":"Deny","tool_name":"shell"}],"allowed_write_prefixes":["/w"]})"),
       R"({"file":{"read":true,"write":true},"project":{"read":true,"write":true},"system":{"shell":true,"sudo":false},)"
       R"("app":{"control":true},"network":{"web_search":true},"tool_overrides":[{"tool_name":"shell","mode":"Deny"}],)"
       R"("security":{"allow_curl_wget":false,"allow_pipe_to_shell":false,"allow_base64_exec":false,)"
       R"("block_destructive":true},"memory":{"sensitive_read":false},"allowed_write_prefixes":["/w"],)"
       R"("user_customized":false})"},
      {"no file", settings_form_read<PermissionSet>("{}"), "missing field `file`"},
      {"no project", settings_form_read<PermissionSet>(R"({"file":{"read":true,"write":true}})"),
       "missing field `project`"},
      {"no system",
       settings_form_read<PermissionSet>(R"({"file":{"read":true,"write":true},"project":{"read":true,"write":true}})"),
       "missing field `system`"},
      {"a file permission without write", settings_form_read<FilePermission>(R"({"read":true})"),
       "missing field `write`"},
      {"an empty project permission", settings_form_read<ProjectPermission>("{}"), "missing field `read`"},
      {"shell alone", settings_form_read<SystemPermission>(R"({"shell":true})"), R"({"shell":true,"sudo":false})"},
      {"an empty password is left out",
       settings_form_read<SystemPermission>(R"({"shell":false,"sudo":true,"sudo_password":""})"),
       R"({"shell":false,"sudo":true})"},
      {"a password is written as held",
       settings_form_read<SystemPermission>(R"({"sudo_password":"pw","shell":false})"),
       R"({"shell":false,"sudo":false,"sudo_password":"pw"})"},
      {"no shell", settings_form_read<SystemPermission>("{}"), "missing field `shell`"},
      {"a repeated shell", settings_form_read_text<SystemPermission>(R"({"shell":true,"shell":true})"),
       "duplicate field `shell`"},
      {"an empty app permission", settings_form_read<AppPermission>("{}"), R"({"control":true})"},
      {"an empty network permission", settings_form_read<NetworkPermission>("{}"), R"({"web_search":true})"},
      {"an empty memory permission", settings_form_read<MemoryPermission>("{}"), R"({"sensitive_read":false})"},
      {"an override", settings_form_read<ToolPermissionOverride>(R"({"tool_name":"shell","mode":"Confirm"})"),
       R"({"tool_name":"shell","mode":"Confirm"})"},
      {"a mode in lower case", settings_form_read<ToolPermissionOverride>(R"({"tool_name":"shell","mode":"allow"})"),
       "unknown variant `allow`, expected one of `Allow`, `Confirm`, `Deny`"},
      {"an override without a tool", settings_form_read<ToolPermissionOverride>(R"({"mode":"Allow"})"),
       "missing field `tool_name`"},
      {"an override without a mode", settings_form_read<ToolPermissionOverride>(R"({"tool_name":"shell"})"),
       "missing field `mode`"},
      {"an empty security policy", settings_form_read<SecurityPolicySettings>("{}"),
       R"({"allow_curl_wget":false,"allow_pipe_to_shell":false,"allow_base64_exec":false,"block_destructive":true})"},
      {"an empty secret guard", settings_form_read<SecretGuardConfig>("{}"),
       R"({"enabled":true,"register_on_detect":true,"min_mask_len":5,"stale_detected_days":30})"},
      {"an empty write guard", settings_form_read<ExternalWriteGuardSettings>("{}"),
       R"({"credential_paths":[],"allowed_paths":[]})"},
  };
  const struct {
    const char* name;
    std::string error;
  } wrong_types[] = {
      {"PermissionSet", settings_form_read<PermissionSet>("5")},
      {"FilePermission", settings_form_read<FilePermission>("5")},
      {"ProjectPermission", settings_form_read<ProjectPermission>("5")},
      {"SystemPermission", settings_form_read<SystemPermission>("5")},
      {"AppPermission", settings_form_read<AppPermission>("5")},
      {"NetworkPermission", settings_form_read<NetworkPermission>("5")},
      {"MemoryPermission", settings_form_read<MemoryPermission>("5")},
      {"ToolPermissionOverride", settings_form_read<ToolPermissionOverride>("5")},
      {"SecurityPolicySettings", settings_form_read<SecurityPolicySettings>("5")},
      {"SecretGuardConfig", settings_form_read<SecretGuardConfig>("5")},
      {"ExternalWriteGuardSettings", settings_form_read<ExternalWriteGuardSettings>("5")},
  };
  for (const auto& w : wrong_types)
    rows.push_back({std::string("a number for ") + w.name, w.error,
                    std::string("invalid type: integer `5`, expected struct ") + w.name});
  expect_settings_form_rows(rows);

  // The record default of a configuration without a file keeps app control and web search off,
  // and writes neither list.
  EXPECT_EQ(settings_form_written_keys(PermissionSet{}), "file,project,system,app,network,security,memory,user_customized");
  EXPECT_EQ(record::to_text_compact(PermissionSet{}.app), R"({"control":false})");
}

TEST(SettingsForms, PersonaBrowserAndLightModeSettings) {
  constexpr const char* kPersona =
      R"({"customized":true,"display_name":"Ops","role_description":"r","soul":"s","operating_rules":"o",)"
      R"("user_context":"u","custom_instructions":"c","tone":"Technical"})";
  const std::string persona_written =
      R"({"customized":true,"display_name":"Ops","role_description":"r","soul":"s","operating_rules":"o",)"
      R"("user_context":"u","custom_instructions":"c","full_prompt_override":"","tone":"Technical"})";
  AgentSoulConfig technical;
  technical.tone = static_cast<AgentTone>(3);
  std::vector<SettingsFormRow> rows = {
      {"no agents", settings_form_read<AgentInitConfig>(R"({"global_user_context":"","agents":{}})"),
       R"({"global_user_context":"","agents":{}})"},
      {"without agents", settings_form_read<AgentInitConfig>(R"({"global_user_context":""})"),
       "missing field `agents`"},
      {"without the user context", settings_form_read<AgentInitConfig>(R"({"agents":{}})"),
       "missing field `global_user_context`"},
      {"a persona without an override", settings_form_read<AgentSoulConfig>(kPersona), persona_written},
      {"a persona in an agent map",
       settings_form_read<AgentInitConfig>(std::string(R"({"agents":{"ops":)") + kPersona +
                                           R"(},"global_user_context":"g"})"),
       R"({"global_user_context":"g","agents":{"ops":)" + persona_written + "}}"},
      {"a persona without a tone",
       settings_form_read<AgentInitConfig>(
           R"({"global_user_context":"","agents":{"ops":{"customized":true,"display_name":"Ops",)"
           R"("role_description":"r","soul":"s","operating_rules":"o","user_context":"u","custom_instructions":"c"}}})"),
       "missing field `tone`"},
      {"a tone in lower case",
       settings_form_read<AgentSoulConfig>(std::string(kPersona).replace(std::string(kPersona).find("Technical"), 9,
                                                                         "technical")),
       "unknown variant `technical`, expected one of `Balanced`, `Formal`, `Casual`, `Technical`, `Friendly`"},
      {"the fourth tone", record::to_json(technical).at("tone").dump(), R"("Technical")"},
      {"an empty browser section", settings_form_read<BrowserSettings>("{}"),
       R"({"enabled":true,"helper_script":"","headless":true,"timeout_secs":30,"fallback_fetch":true,"container_image":""})"},
      {"a whole snapshot",
       settings_form_read<LightModeSnapshot>(
           R"({"inject_notes":false,"max_tier":"Core","inject_global_knowledge":true,"skills_lazy_load":true})"),
       R"({"skills_lazy_load":true,"max_tier":"Core","inject_global_knowledge":true,"inject_notes":false})"},
      {"a snapshot's tier in lower case",
       settings_form_read<LightModeSnapshot>(
           R"({"skills_lazy_load":true,"max_tier":"core","inject_global_knowledge":true,"inject_notes":true})"),
       "unknown variant `core`, expected one of `Core`, `Standard`, `Extended`"},
      {"the file leaves an absent snapshot out",
       settings_form_config_member({}, nlohmann::json::json_pointer("/light_mode_snapshot")), "(left out)"},
      {"a null snapshot reads as absent",
       settings_form_config_member({{"light_mode_snapshot", "null"}}, nlohmann::json::json_pointer("/light_mode_snapshot")),
       "(left out)"},
  };
  // Each of the four keys is required.
  const std::string whole = R"({"skills_lazy_load":true,"max_tier":"Core","inject_global_knowledge":true,"inject_notes":true})";
  for (const char* key : {"skills_lazy_load", "max_tier", "inject_global_knowledge", "inject_notes"}) {
    nlohmann::json missing = nlohmann::json::parse(whole);
    missing.erase(key);
    rows.push_back({std::string("a snapshot without ") + key, settings_form_read<LightModeSnapshot>(missing.dump()),
                    std::string("missing field `") + key + "`"});
  }
  for (const auto& [name, error] :
       {std::pair{"AgentInitConfig", settings_form_read<AgentInitConfig>(R"("x")")},
        std::pair{"AgentSoulConfig", settings_form_read<AgentSoulConfig>(R"("x")")},
        std::pair{"BrowserSettings", settings_form_read<BrowserSettings>(R"("x")")},
        std::pair{"LightModeSnapshot", settings_form_read<LightModeSnapshot>(R"("x")")}})
    rows.push_back({std::string("a text for ") + name, error,
                    std::string("invalid type: string \"x\", expected struct ") + name});
  expect_settings_form_rows(rows);
}

// The 65 keys of the task section in writing order.
constexpr std::string_view kTaskSettingsKeys =
    "profile,max_tool_rounds,max_tool_calls_per_turn,tool_soft_timeout_secs,tool_hard_timeout_secs,steering_enabled,"
    "skills_lazy_load,skills_catalog_mode,skills_auto_suggest,skills_auto_load_max,dynamic_tools,read_file_window,"
    "repo_map,durable_inbox_mode,inbox_max_pending,inbox_max_per_source,inbox_lease_secs,inbox_retention_days,"
    "inbox_steer_ttl_mins,delegation,terminal,auto_trust_read_tools,auto_trust_developer_write,force_plan_on_complex,"
    "force_delegation_on_complex,verification_reflexion,parallel_delegation,reflexion_max_retries,"
    "reflexion_backoff_base_ms,reflexion_max_consecutive_failures,delegation_auto_write_tools,intent_classifier,"
    "plan_mode,require_plan_approval,completion_criteria,batch_confirm_writes,delegation_worktree,"
    "workflow_dag_enabled,workflow_max_parallel,scheduled_max_parallel,scheduled_interactive_reserved_slots,"
    "provider_max_concurrent,scheduler_aging_secs,local_provider_max_concurrent,workflow_auto_advance,hooks,mcp,"
    "agent_teams_enabled,group_digest_enabled,file_sandbox,merge_conflict_resolver,agent_capabilities,session_trace,"
    "token_calibration,remote_confirm_timeout_secs,remote_attach_mode,remote_tool_trust_after_approvals,"
    "non_shell_container,remote_max_tier,max_auto_continue,pause_after_tool_reject,confirm_smart_interrupt,"
    "auto_new_topic_on_detour,reply_context_fingerprint,model_routing";

TEST(SettingsForms, TaskAndTurnSettings) {
  const AgentTaskSettings present = *testing::read_value<AgentTaskSettings>("{}");
  AgentTaskSettings with_agent = present;
  with_agent.agent_capabilities["reviewer"] = {};
  std::string without_capabilities(kTaskSettingsKeys);
  without_capabilities.erase(without_capabilities.find(",agent_capabilities"), std::string_view(",agent_capabilities").size());
  const auto key_count = [](const AgentTaskSettings& s) { return std::to_string(record::to_json(s).size()); };
  const auto member = [](std::string_view text, const char* key) {
    return settings_form_member<AgentTaskSettings>(text, (std::string("/") + key).c_str());
  };
  expect_settings_form_rows({
      {"an empty section writes", key_count(present), "64"},
      {"its keys", settings_form_written_keys(present), without_capabilities},
      {"with one agent's capabilities", key_count(with_agent), "65"},
      {"their keys", settings_form_written_keys(with_agent), std::string(kTaskSettingsKeys)},
      {"planning in a present section", member("{}", "force_plan_on_complex"), "true"},
      {"delegation in a present section", member("{}", "force_delegation_on_complex"), "false"},
      {"planning switched off alone", member(R"({"force_plan_on_complex":false})", "force_delegation_on_complex"),
       "false"},
      {"planning without a section", settings_form_config_member({}, nlohmann::json::json_pointer("/task/force_plan_on_complex")),
       "false"},
      {"delegation without a section",
       settings_form_config_member({}, nlohmann::json::json_pointer("/task/force_delegation_on_complex")), "true"},
      {"the inbox mode in any case", member(R"({"durable_inbox_mode":" ON "})", "durable_inbox_mode"), R"("on")"},
      {"the inbox mode of a present section", member("{}", "durable_inbox_mode"), R"("on")"},
      {"another inbox mode", member(R"({"durable_inbox_mode":"auto"})", "durable_inbox_mode"),
       "unknown variant `auto`, expected one of `on`, `off`, `shadow`"},
      {"the remote tier", member(R"({"remote_max_tier":"Core"})", "remote_max_tier"), R"("Core")"},
      {"the remote tier in lower case", member(R"({"remote_max_tier":"core"})", "remote_max_tier"),
       "unknown variant `core`, expected one of `Core`, `Standard`, `Extended`"},
      {"the remote tier left out", member("{}", "remote_max_tier"), R"("Core")"},
      {"an empty classifier", member(R"({"intent_classifier":{}})", "intent_classifier"),
       member("{}", "intent_classifier")},
      {"the classifier's value tree", member("{}", "intent_classifier"),
       R"({"detour_max_minutes":30,"detour_max_turns":20,"min_llm_confidence":0.75,"min_rule_confidence":0.7200000286102295,"mode":"on"})"},
      {"an empty completion section", member(R"({"completion_criteria":{}})", "completion_criteria"),
       member("{}", "completion_criteria")},
      {"an empty resolver section", member(R"({"merge_conflict_resolver":{}})", "merge_conflict_resolver"),
       R"({"mode":"off"})"},
      {"a bad server entry", member(R"({"mcp":{"servers":[{"command":"npx"}]}})", "mcp"), "missing field `name`"},
      {"a bad nested tier",
       member(R"({"agent_capabilities":{"reviewer":{"max_tier":"standard"}}})", "agent_capabilities"),
       "unknown variant `standard`, expected one of `Core`, `Standard`, `Extended`"},
      {"not an object", settings_form_read<AgentTaskSettings>("null"),
       "invalid type: null, expected struct AgentTaskSettings"},
  });
  EXPECT_EQ(present, [] {
    AgentTaskSettings s = default_ai_settings_section();
    s.force_plan_on_complex = true;
    s.force_delegation_on_complex = false;
    return s;
  }());
}

TEST(SettingsForms, CompletionIntentHookMcpAutomationHookAndTeamSettings) {
  IntentClassifierSettings odd;
  odd.min_rule_confidence = std::numeric_limits<float>::infinity();
  odd.min_llm_confidence = std::numeric_limits<float>::quiet_NaN();
  const std::string preset = record::to_text_compact(default_mcp_filesystem_server());
  std::vector<SettingsFormRow> rows = {
      {"an empty completion section", settings_form_read<CompletionCriteria>("{}"),
       R"({"level":"medium","tests_must_pass":false,"max_diagnostics":null,"allowed_path_prefixes":[],)"
       R"("artifact_paths":[],"allow_skip_when_unavailable":true,"doc_file_extensions":[],)"
       R"("tooling_path_prefixes":["tools/","scripts/","bin/"],"reviewer":"high","reviewer_profile":"",)"
       R"("reviewer_max_attempts":0})"},
      {"a null diagnostics bound", settings_form_read<CompletionCriteria>(R"({"max_diagnostics":null})"),
       settings_form_read<CompletionCriteria>("{}")},
      {"no tooling prefixes",
       settings_form_member<CompletionCriteria>(R"({"tooling_path_prefixes":[]})", "/tooling_path_prefixes"), "[]"},
      {"an empty classifier", settings_form_read<IntentClassifierSettings>("{}"),
       R"({"mode":"on","min_rule_confidence":0.72,"min_llm_confidence":0.75,"detour_max_turns":20,"detour_max_minutes":30})"},
      {"the widened confidences", record::to_json(IntentClassifierSettings{}).dump(),
       R"({"detour_max_minutes":30,"detour_max_turns":20,"min_llm_confidence":0.75,"min_rule_confidence":0.7200000286102295,"mode":"on"})"},
      {"non-finite confidences as a value", record::to_json(odd).dump(),
       R"({"detour_max_minutes":30,"detour_max_turns":20,"min_llm_confidence":null,"min_rule_confidence":null,"mode":"on"})"},
      {"non-finite confidences as text", record::to_text_compact(odd),
       R"({"mode":"on","min_rule_confidence":null,"min_llm_confidence":null,"detour_max_turns":20,"detour_max_minutes":30})"},
      {"a classifier mode", settings_form_read<IntentClassifierSettings>(R"({"mode":"On"})"),
       "unknown variant `On`, expected one of `off`, `shadow`, `on`"},
      {"an empty resolver", settings_form_read<MergeConflictResolverSettings>("{}"), R"({"mode":"off"})"},
      {"an empty hook section", settings_form_read<HookSettings>("{}"),
       R"({"enabled":false,"pre_tool":"","post_tool":"","timeout_secs":30})"},
      {"an empty MCP section", settings_form_read<McpSettings>("{}"),
       R"({"enabled":false,"auto_start":true,"warm_on_start":false,"servers":[)" + preset + "]}"},
      {"no servers", settings_form_read<McpSettings>(R"({"servers":[]})"),
       R"({"enabled":false,"auto_start":true,"warm_on_start":false,"servers":[]})"},
      {"one bad server fails the section", settings_form_read<McpSettings>(R"({"servers":[{"name":"a"},{}]})"),
       "missing field `name`"},
      {"the preset server", preset,
       R"({"name":"filesystem","command":"npx","args":["-y","@modelcontextprotocol/server-filesystem","{workspace}"],)"
       R"("transport":"auto","max_parallel":1})"},
      {"a server by name alone", settings_form_read<McpServerConfig>(R"({"name":"n"})"),
       R"({"name":"n","command":"","args":[],"transport":"auto","max_parallel":1})"},
      {"a server with an address", settings_form_read<McpServerConfig>(R"({"url":"https://m.example","name":"n"})"),
       R"({"name":"n","command":"","args":[],"url":"https://m.example","transport":"auto","max_parallel":1})"},
      {"a server with a token", settings_form_read<McpServerConfig>(R"({"name":"n","bearer_token":"t","url":""})"),
       R"({"name":"n","command":"","args":[],"bearer_token":"t","transport":"auto","max_parallel":1})"},
      {"a server without a name", settings_form_read<McpServerConfig>(R"({"command":"npx"})"), "missing field `name`"},
      {"a transport", settings_form_read<McpServerConfig>(R"({"name":"n","transport":"stdio"})"),
       "unknown variant `stdio`, expected one of `auto`, `http`, `sse`"},
      {"an empty automation hook", settings_form_read<AutomationHookSettings>("{}"),
       R"({"enabled":true,"token":"","default_allow_all_tools":false})"},
      {"an empty team section", settings_form_read<TeamSettings>("{}"),
       R"({"remote_admin_enabled":false,"remote_admin_sources":""})"},
      {"team sources as a list", settings_form_read<TeamSettings>(R"({"remote_admin_sources":["a"]})"),
       "invalid type: sequence, expected a string"},
      {"a repeated hook key", settings_form_read_text<HookSettings>(R"({"timeout_secs":1,"timeout_secs":1})"),
       "duplicate field `timeout_secs`"},
  };
  for (const auto& [name, error] :
       {std::pair{"CompletionCriteria", settings_form_read<CompletionCriteria>("1")},
        std::pair{"IntentClassifierSettings", settings_form_read<IntentClassifierSettings>("1")},
        std::pair{"MergeConflictResolverSettings", settings_form_read<MergeConflictResolverSettings>("1")},
        std::pair{"HookSettings", settings_form_read<HookSettings>("1")},
        std::pair{"McpSettings", settings_form_read<McpSettings>("1")},
        std::pair{"McpServerConfig", settings_form_read<McpServerConfig>("1")},
        std::pair{"AutomationHookSettings", settings_form_read<AutomationHookSettings>("1")},
        std::pair{"TeamSettings", settings_form_read<TeamSettings>("1")}})
    rows.push_back({std::string("a number for ") + name, error,
                    std::string("invalid type: integer `1`, expected struct ") + name});
  expect_settings_form_rows(rows);
}

// Every settings enumeration's default, as the record holding it writes it when its key is left
// out (the words and their order: config_enumerations_test.cpp).
TEST(SettingsForms, EnumerationDefaultsOfMissingKeys) {
  using Pointer = nlohmann::json::json_pointer;
  const auto config = [](const char* pointer) { return settings_form_config_member({}, Pointer(pointer)); };
  const auto task_member = [](const char* pointer) { return settings_form_member<AgentTaskSettings>("{}", pointer); };
  expect_settings_form_rows({
      {"max_tier", config("/max_tier"), R"("Standard")"},
      {"prompt_language of a file", config("/prompt_language"), R"("zh")"},
      {"agent_zelt_mode", config("/agent_zelt_mode"), R"("local")"},
      {"smtp_encryption", config("/smtp_encryption"), R"("None")"},
      {"imap_encryption", config("/imap_encryption"), R"("None")"},
      {"smtp_tls", config("/smtp_tls"), R"("None")"},
      {"imap_tls", config("/imap_tls"), R"("Tls")"},
      {"the transport modes in the file's text", [] {
         const std::string text = ai_config_to_pretty_json(testing::read_both(testing::config_text()));
         return text.find(R"("smtp_tls": "None")") != std::string::npos &&
                        text.find(R"("imap_tls": "Tls")") != std::string::npos
                    ? std::string("None, Tls")
                    : text;
       }(), "None, Tls"},
      {"fetch_provider", config("/web_search/fetch_provider"), R"("native")"},
      {"store_backend", settings_form_config_member({{"memory", "{}"}}, Pointer("/memory/store_backend")), R"("local")"},
      {"embedding_backend", settings_form_config_member({{"memory", "{}"}}, Pointer("/memory/embedding_backend")),
       R"("hash")"},
      {"generative_compact", settings_form_config_member({{"memory", "{}"}}, Pointer("/memory/generative_compact")),
       R"("auto")"},
      {"profile", task_member("/profile"), R"("standard")"},
      {"skills_catalog_mode", task_member("/skills_catalog_mode"), R"("full")"},
      {"read_file_window", task_member("/read_file_window"), R"("head_tail")"},
      {"repo_map", task_member("/repo_map"), R"("off")"},
      {"plan_mode", task_member("/plan_mode"), R"("auto")"},
      {"remote_attach_mode", task_member("/remote_attach_mode"), R"("auto")"},
      {"non_shell_container", task_member("/non_shell_container"), R"("auto")"},
      {"remote_max_tier", task_member("/remote_max_tier"), R"("Core")"},
      {"intent_classifier.mode", task_member("/intent_classifier/mode"), R"("on")"},
      {"merge_conflict_resolver.mode", task_member("/merge_conflict_resolver/mode"), R"("off")"},
      {"completion_criteria.level", task_member("/completion_criteria/level"), R"("medium")"},
      {"completion_criteria.reviewer", task_member("/completion_criteria/reviewer"), R"("high")"},
      {"terminal.backend", task_member("/terminal/backend"), R"("local")"},
      {"terminal.os_sandbox", task_member("/terminal/os_sandbox"), R"("auto")"},
      {"model_routing.mode", task_member("/model_routing/mode"), R"("suggest")"},
      {"model_routing.on_budget_exceeded", task_member("/model_routing/on_budget_exceeded"), R"("ask")"},
      {"model_routing.effort_fallback", task_member("/model_routing/effort_fallback"), R"("high")"},
      {"a server's transport", settings_form_member<McpServerConfig>(R"({"name":"n"})", "/transport"), R"("auto")"},
      {"a tool override's mode", settings_form_read<ToolPermissionOverride>(R"({"tool_name":"t"})"),
       "missing field `mode`"},
      {"a snapshot's tier",
       settings_form_read<LightModeSnapshot>(R"({"skills_lazy_load":true,"inject_global_knowledge":true,"inject_notes":true})"),
       "missing field `max_tier`"},
      {"a capability without a tier", settings_form_member<AgentCapability>("{}", "/max_tier"), "(left out)"},
      {"a capability with a null tier", settings_form_read<AgentCapability>(R"({"max_tier":null})"),
       settings_form_read<AgentCapability>("{}")},
      {"a profile's effort", settings_form_config_member({}, Pointer("/api_profiles/0/effort")), "(left out)"},
      {"two names joined by or", settings_form_read<ModelRoutingSettings>(R"({"on_budget_exceeded":"pause"})"),
       "unknown variant `pause`, expected `ask` or `stop`"},
      {"a one-key object",
       settings_form_member<TerminalBackendSettings>(R"({"os_sandbox":{"auto":null}})", "/os_sandbox"), R"("auto")"},
      {"a one-key object with a value",
       settings_form_read<TerminalBackendSettings>(R"({"os_sandbox":{"auto":1}})").starts_with("{") ? "read"
                                                                                                   : "refused",
       "refused"},
  });
}

}  // namespace
}  // namespace zelt::config
