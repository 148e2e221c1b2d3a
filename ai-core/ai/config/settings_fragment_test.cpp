// A `config.json` fragment holding every section of the model endpoint, provider, routing,
// pricing, permission, secret guard, gateway, security, terminal, web search and agent records:
// read on both roads, written pretty, read back equal. The fragment's record stands in for the
// whole-file record, declared here with the same keys.
#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/agent_capability.hpp"
#include "ai/config/agent_init_config.hpp"
#include "ai/config/agent_profile.hpp"
#include "ai/config/api_profile.hpp"
#include "ai/config/api_profile_normalization.hpp"
#include "ai/config/api_provider.hpp"
#include "ai/config/feature_records_testing.hpp"
#include "ai/config/model_pricing.hpp"
#include "ai/config/model_routing_settings.hpp"
#include "ai/config/open_ai_gateway_settings.hpp"
#include "ai/config/permission_settings.hpp"
#include "ai/config/secret_guard_config.hpp"
#include "ai/config/settings_secret_fields.hpp"
#include "ai/config/terminal_backend_settings.hpp"
#include "ai/config/token_limits.hpp"
#include "ai/config/web_search_settings.hpp"

namespace zelt::config {
namespace {

// The part of the task section these records fill.
struct FragmentTask {
  TerminalBackendSettings terminal = default_terminal_backend_settings();
  ModelRoutingSettings model_routing;
  std::map<std::string, AgentCapability> agent_capabilities;

  bool operator==(const FragmentTask&) const = default;
};

constexpr auto record_fields(record::of<FragmentTask>) {
  using R = FragmentTask;
  using record::field;
  return record::describe<R>("FragmentTask", record::defaults, field("terminal", &R::terminal),
                             field("model_routing", &R::model_routing),
                             field("agent_capabilities", &R::agent_capabilities));
}

struct Fragment {
  std::vector<ApiProfile> api_profiles;
  std::vector<ApiProvider> api_providers;
  std::string active_api_id;
  PermissionSet permissions;
  TokenLimits token_limits;
  ModelPricing pricing;
  AgentInitConfig agent_init;
  std::vector<AgentProfile> custom_agents;
  SecretGuardConfig secret_guard;
  WebSearchSettings web_search;
  OpenAiGatewaySettings openai_gateway;
  FragmentTask task;

  bool operator==(const Fragment&) const = default;
};

constexpr auto record_fields(record::of<Fragment>) {
  using R = Fragment;
  using record::default_value;
  using record::field;
  return record::describe<R>(
      "Fragment", field("api_profiles", &R::api_profiles, default_value),
      field("api_providers", &R::api_providers, default_value, record::skip_if_empty),
      field("active_api_id", &R::active_api_id, default_value), field("permissions", &R::permissions),
      field("token_limits", &R::token_limits), field("pricing", &R::pricing),
      field("agent_init", &R::agent_init, default_value), field("custom_agents", &R::custom_agents, default_value),
      field("secret_guard", &R::secret_guard, default_value), field("web_search", &R::web_search, default_value),
      field("openai_gateway", &R::openai_gateway, default_value), field("task", &R::task, default_value));
}

constexpr std::string_view kFragment = R"({
  "api_profiles": [
    {"id": "primary", "name": "主 API", "base_url": "https://api.example.test/v1", "api_key": "zeltv0_enc$AAAA",
     "model": "model-large", "enabled": true, "cache_enabled": true, "priority": 0, "max_tokens_per_turn": 8192,
     "limit_enabled": true, "total_tokens_used": 123456, "token_budget": 10000000, "context_window_tokens": 200000,
     "effort": "high", "max_cost_per_turn_usd": 0.5, "routing_eligible": true, "routing_tags": ["code", "long"],
     "provider_id": "prov-1",
     "plan": {"enabled": true, "limit_tokens": 1000000, "used_tokens": 2500, "window_hours": 5,
              "window_started_at": 1766100000, "multiplier": 1.5,
              "sync": {"enabled": true, "url": "https://quota.example.test", "interval_secs": 600, "last_synced_at": 1766100300}}},
    ["local", "本地", "http://127.0.0.1:11434/v1", "", "small", false, null, 0]
  ],
  "api_providers": [{"id": "prov-1", "name": "Provider", "base_url": "https://api.example.test", "api_key": "sk-plain"}],
  "active_api_id": "primary",
  "permissions": {
    "file": {"read": true, "write": true},
    "project": {"read": true, "write": true},
    "system": {"shell": true, "sudo": false, "sudo_password": "zeltv0_enc$BBBB"},
    "app": {"control": false},
    "network": {"web_search": true},
    "tool_overrides": [{"tool_name": "shell", "mode": "Confirm"}, {"tool_name": "delete_file", "mode": "Deny"}],
    "security": {"allow_curl_wget": true, "allow_pipe_to_shell": false, "allow_base64_exec": false, "block_destructive": true},
    "memory": {"sensitive_read": false},
    "allowed_write_prefixes": ["/home/me/projects"],
    "user_customized": true
  },
  "token_limits": {"session_limit": 200000, "daily_limit": null, "monthly_limit": 5000000, "enforce": false},
  "pricing": {"input_per_1m": 3, "output_per_1m": 15.0, "cache_read_multiplier": 0.1},
  "agent_init": {
    "global_user_context": "我在上海工作。",
    "agents": {
      "coder": {"customized": true, "display_name": "Coder", "role_description": "writes code", "soul": "calm",
                "operating_rules": "test first", "user_context": "", "custom_instructions": "", "tone": "Technical"}
    }
  },
  "custom_agents": [
    {"id": "reviewer", "name": "Reviewer", "description": "reviews changes", "system_prompt": "Review.", "api_id": "local"},
    {"id": "writer", "name": "Writer", "description": "", "system_prompt": "Write."}
  ],
  "secret_guard": {"enabled": true, "register_on_detect": false, "min_mask_len": 8, "stale_detected_days": 0},
  "web_search": {"enabled": true, "default_provider": "semantic_scholar", "max_results": 20, "fetch_cache_ttl_secs": 60,
                 "fetch_ssrf_allowlist": ["wiki.intranet.test"], "brave_api_key": "b", "bing_api_key": "",
                 "google_api_key": "g", "google_cx": "cx", "serper_api_key": "", "deepseek_api_key": "d",
                 "fetch_provider": "deepseek", "semantic_scholar_api_key": "s"},
  "openai_gateway": {"enabled": false, "rate_limit_per_min": 0, "default_tool_execution": "server",
                     "models_cache_ttl_secs": 30, "max_messages": 64, "max_content_chars": 64000,
                     "max_body_bytes": 1048576, "stream_usage": false},
  "task": {
    "terminal": {"backend": "docker", "docker_image": "debian:12", "docker_sandbox": true, "os_sandbox": "on",
                 "bare_binary_extra": ["cargo"]},
    "model_routing": {"enabled": true, "mode": "auto", "allow_team_overrides": true,
                      "team_bindings": {"backend": {"coder": "primary"}}, "effort_fallback": "medium",
                      "task_budget_usd": 2.5, "task_budget_tokens": 500000, "on_budget_exceeded": "stop"},
    "agent_capabilities": {"reviewer": {"tools_allow": ["read_file", "grep"], "max_tier": "Standard"}, "writer": {}}
  }
})";

TEST(SettingsFragment, ReadsWritesPrettyAndReadsBackEqual) {
  const Fragment fragment = testing::read_both<Fragment>(kFragment);
  ASSERT_EQ(fragment.api_profiles.size(), 2u);
  EXPECT_EQ(fragment.api_profiles[1].name, "本地");
  EXPECT_FALSE(fragment.api_profiles[1].cache_enabled);
  EXPECT_EQ(fragment.permissions.tool_overrides.size(), 2u);
  EXPECT_EQ(fragment.task.terminal.ssh_target, "");
  EXPECT_EQ(fragment.task.model_routing.team_bindings.at("backend").at("coder"), "primary");
  EXPECT_EQ(fragment.agent_init.agents.at("coder").tone, AgentTone::Technical);
  EXPECT_EQ(fragment.custom_agents[0].api_id, std::optional<std::string>("local"));
  EXPECT_EQ(fragment.pricing.input_per_1m, 3.0);

  const std::string pretty = record::to_text_pretty(fragment);
  auto back = record::from_text<Fragment>(pretty);
  ASSERT_TRUE(back) << back.error().message << "\n" << pretty;
  EXPECT_EQ(*back, fragment);
  EXPECT_EQ(pretty.rfind("{\n  \"api_profiles\": [\n    {\n      \"id\": \"primary\",\n", 0), 0u) << pretty;
  testing::expect_round_trips(fragment);

  // Normalisation keeps the explicit id and fills the second profile's priority from its place.
  Fragment normalised = fragment;
  normalize_api_profiles(normalised.api_profiles, normalised.active_api_id);
  EXPECT_EQ(normalised.active_api_id, "primary");
  EXPECT_EQ(normalised.api_profiles[1].priority, 1u);
}

TEST(SettingsFragment, MissingSectionsTakeTheirRecordDefaults) {
  const Fragment fragment = testing::read_both<Fragment>(
      R"({"permissions": {"file": {"read": true, "write": false}, "project": {"read": true, "write": false},)"
      R"( "system": {"shell": false}}, "token_limits": {"enforce": true}, "pricing": {"input_per_1m": 1, "output_per_1m": 2},)"
      R"( "task": {}})");
  EXPECT_EQ(fragment.task.terminal.docker_image, "ubuntu:22.04");  // no `terminal` key
  EXPECT_EQ(fragment.secret_guard, SecretGuardConfig{});
  EXPECT_EQ(fragment.openai_gateway, OpenAiGatewaySettings{});
  EXPECT_EQ(fragment.web_search, WebSearchSettings{});
  EXPECT_EQ(fragment.agent_init, AgentInitConfig{});
  EXPECT_FALSE(fragment.token_limits.session_limit);  // a present record's missing limit is absent
  EXPECT_TRUE(fragment.permissions.app.control);

  const Fragment present_terminal = testing::read_both<Fragment>(
      R"({"permissions": [[true, false], [true, false], [false]], "token_limits": [null, null, null, true],)"
      R"( "pricing": [1, 2], "task": {"terminal": {}}})");
  EXPECT_EQ(present_terminal.task.terminal.docker_image, "");
}

TEST(SettingsFragment, AnErrorDeepInTheFilePointsAtItsLine) {
  std::string text(kFragment);
  const std::string bad = R"("os_sandbox": "on")";
  text.replace(text.find(bad), bad.size(), R"("os_sandbox": "On")");
  auto from_text = record::from_text<Fragment>(text);
  ASSERT_FALSE(from_text);
  const std::size_t line = 1 + std::count(text.begin(), text.begin() + text.find(R"("os_sandbox": "On")"), '\n');
  EXPECT_EQ(from_text.error().message.rfind("unknown variant `On`, expected one of `auto`, `on`, `off` at line " +
                                                std::to_string(line) + " column ",
                                            0),
            0u)
      << from_text.error().message;
}

// Each listed secret path names a text in the fragment, so the table cannot drift from the keys.
TEST(SettingsFragment, EverySecretPathNamesATextOfTheFile) {
  const nlohmann::json value = record::to_json(testing::read_both<Fragment>(kFragment));
  for (std::string_view path : kSettingsSecretFields) {
    SCOPED_TRACE(std::string(path));
    std::vector<const nlohmann::json*> at = {&value};
    std::size_t start = 0;
    while (start <= path.size()) {
      std::size_t dot = path.find('.', start);
      if (dot == std::string_view::npos) dot = path.size();
      std::string key(path.substr(start, dot - start));
      const bool each = key.size() > 2 && key.ends_with("[]");
      if (each) key.resize(key.size() - 2);
      std::vector<const nlohmann::json*> next;
      for (const nlohmann::json* node : at) {
        ASSERT_TRUE(node->is_object() && node->contains(key)) << key;
        const nlohmann::json& child = node->at(key);
        if (each) {
          ASSERT_TRUE(child.is_array() && !child.empty()) << key;
          for (const nlohmann::json& element : child) next.push_back(&element);
        } else {
          next.push_back(&child);
        }
      }
      at = next;
      start = dot + 1;
    }
    for (const nlohmann::json* node : at) EXPECT_TRUE(node->is_string());
  }
}

}  // namespace
}  // namespace zelt::config
