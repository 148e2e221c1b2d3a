// The record default of the configuration (the configuration of an agent without a file) and the
// smaller defaults beside it.
#include "ai/config/ai_config.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zelt::config {
namespace {

TEST(AiConfigDefault, HoldsOnePrimaryProfileAndTheDocumentedTopLevelValues) {
  const AiConfig c = default_ai_config();
  EXPECT_FALSE(c.enabled);
  ASSERT_EQ(c.api_profiles.size(), 1u);
  EXPECT_EQ(c.api_profiles[0], new_api_profile("primary", "主 API"));
  EXPECT_TRUE(c.api_profiles[0].enabled);
  EXPECT_EQ(c.active_api_id, "primary");
  EXPECT_TRUE(c.api_providers.empty());
  EXPECT_EQ(c.api_switch_mode, ApiSwitchMode::Auto);
  EXPECT_FALSE(c.light_mode_snapshot.has_value());
  EXPECT_EQ(c.temperature, 0.7f);
  EXPECT_EQ(c.max_tokens, 16384u);
  EXPECT_EQ(c.max_tier, ToolTier::Standard);
  EXPECT_FALSE(c.project_root.has_value());
  EXPECT_FALSE(c.default_workspace.has_value());
  EXPECT_TRUE(c.use_auto_pricing);
  EXPECT_TRUE(c.agent_init.global_user_context.empty());
  EXPECT_TRUE(c.agent_init.agents.empty());
  EXPECT_TRUE(c.agent_api_bindings.empty());
  EXPECT_FALSE(c.initialized);
  EXPECT_EQ(c.reasoning_effort, ReasoningEffort::None);
  EXPECT_TRUE(c.response_cache_enabled);
  EXPECT_EQ(c.response_cache_max_entries, 1000u);
  EXPECT_EQ(c.response_cache_ttl_secs, 1800u);
  EXPECT_EQ(c.response_cache_query_ttl_secs, 600u);
  EXPECT_TRUE(c.streaming_enabled);
  EXPECT_FALSE(c.plan_first_enabled);
  EXPECT_FALSE(c.self_config_authorized);
  EXPECT_EQ(c, AiConfig{});
}

TEST(AiConfigDefault, NestedSectionsTakeTheirRecordDefaults) {
  const AiConfig c = default_ai_config();
  const PermissionSet& p = c.permissions;
  EXPECT_TRUE(p.file.read && !p.file.write && p.project.read && !p.project.write);
  EXPECT_FALSE(p.system.shell || p.system.sudo || !p.system.sudo_password.empty());
  EXPECT_FALSE(p.app.control || p.network.web_search || p.memory.sensitive_read || p.user_customized);
  EXPECT_TRUE(p.security.block_destructive);
  EXPECT_FALSE(p.security.allow_curl_wget || p.security.allow_pipe_to_shell || p.security.allow_base64_exec);
  EXPECT_EQ(c.token_limits.session_limit, 100000u);
  EXPECT_EQ(c.token_limits.daily_limit, 500000u);
  EXPECT_EQ(c.token_limits.monthly_limit, 2000000u);
  EXPECT_TRUE(c.token_limits.enforce);
  EXPECT_EQ(c.pricing, (ModelPricing{.input_per_1m = 0.15, .output_per_1m = 0.6, .cache_read_multiplier = 1.0}));
  EXPECT_EQ(c.memory, default_memory_settings());
  EXPECT_EQ(c.report, default_report_settings());
  EXPECT_EQ(c.secret_guard, (SecretGuardConfig{true, true, 5, 30}));
  EXPECT_FALSE(c.web_search.enabled);
  EXPECT_EQ(c.web_search.max_results, 8);
  EXPECT_TRUE(c.browser.enabled && c.browser.headless && c.browser.fallback_fetch);
  EXPECT_EQ(c.browser.timeout_secs, 30u);
  EXPECT_EQ(c.media_apis, default_media_modality_settings());
  EXPECT_EQ(c.media_apis.image.active_profile_id, "image_default");
  EXPECT_EQ(c.openai_gateway.rate_limit_per_min, 120u);
  EXPECT_EQ(c.openai_gateway.default_tool_execution, "client");
  EXPECT_EQ(c.remote, default_remote_settings());
  EXPECT_EQ(c.agent_zelt, AgentZeltSettings{});
  EXPECT_EQ(c.email, EmailSettings{});
  EXPECT_EQ(c.team, TeamSettings{});
  EXPECT_EQ(c.automation_hook, (AutomationHookSettings{true, "", false}));
  EXPECT_EQ(c.correction, (CorrectionSettings{true, 30000, false}));
  EXPECT_EQ(c.task, default_ai_settings_section());
  EXPECT_FALSE(c.self_evolution.enabled);
  EXPECT_TRUE(c.self_evolution.auto_promote_config);
  EXPECT_EQ(c.self_evolution.gate.timeout_secs, 120u);
  EXPECT_EQ(c.self_evolution.gate.keep_snapshots, 50u);
}

TEST(AiConfigDefault, TheTaskSectionListsTheScriptFoldersAndThePresetMcpServer) {
  const AgentTaskSettings task = default_ai_settings_section();
  EXPECT_EQ(task.completion_criteria.tooling_path_prefixes, (std::vector<std::string>{"tools/", "scripts/", "bin/"}));
  EXPECT_EQ(task.completion_criteria.tooling_path_prefixes, default_script_dirs());
  EXPECT_EQ(task.mcp.servers, default_mcp_servers());
  ASSERT_EQ(default_mcp_servers().size(), 1u);
  EXPECT_EQ(default_mcp_servers()[0].name, "filesystem");
  EXPECT_EQ(task.max_tool_rounds, 8u);
  EXPECT_EQ(task.remote_max_tier, ToolTier::Core);
  EXPECT_EQ(task.terminal.docker_image, "ubuntu:22.04");
}

TEST(AiConfigDefault, ThePromptLanguageIsThatOfTheProcessLocale) {
  EXPECT_EQ(default_ai_config().prompt_language, current_prompt_language());
}

TEST(AiConfigDefault, EachCallBuildsIndependentValues) {
  AiConfig first = default_ai_config();
  first.api_profiles[0].name = "changed";
  first.media_apis.image.profiles.clear();
  first.task.mcp.servers.clear();
  const AiConfig second = default_ai_config();
  EXPECT_EQ(second.api_profiles[0].name, "主 API");
  EXPECT_EQ(second.media_apis.image.profiles.size(), 1u);
  EXPECT_EQ(second.task.mcp.servers.size(), 1u);
}

}  // namespace
}  // namespace zelt::config
