// The key reader of the top-level configuration record and the names of the reasoning effort:
// the record declarations are the only key tables, so these tests hold them to the documented
// lists, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"
#include "ai/config/config_file.hpp"
#include "ai/config/reasoning_effort.hpp"
#include "ai/config/remote_settings.hpp"
#include "base/record/record_keys.hpp"
#include "base/testing/enumeration_words.hpp"

namespace zelt::config {
namespace {

TEST(AiConfigKeys, TopLevelKeysAreTheFiftyInOrderAndEveryOtherGoesToTheFlattenedSettings) {
  const std::vector<std::string_view> expected = {
      "enabled", "base_url", "api_key", "model", "api_profiles", "api_providers", "active_api_id",
      "summarize_profile", "api_switch_mode", "local_light_mode", "light_mode_snapshot", "temperature",
      "max_tokens", "permissions", "external_write_guard", "max_tier", "project_root", "default_workspace",
      "authorized_roots", "token_limits", "pricing", "use_auto_pricing", "agent_init", "prompt_language",
      "custom_agents", "agent_api_bindings", "hidden_builtin_agent_ids", "initialized", "memory", "report",
      "secret_guard", "web_search", "browser", "media_apis", "openai_gateway", "team", "reasoning_effort",
      "response_cache_enabled", "response_cache_max_entries", "response_cache_ttl_secs",
      "response_cache_query_ttl_secs", "streaming_enabled", "plan_first_enabled", "automation_hook",
      "correction", "task", "self_config_authorized", "self_config_audit_log", "self_config_rollbacks",
      "self_evolution"};
  constexpr auto declared = record::declared_keys<AiConfig>();
  // A flattened part has no key of its own: the remote-channel, agent-server and mail settings.
  std::vector<std::string_view> own;
  std::ranges::copy_if(declared, std::back_inserter(own), [](std::string_view key) { return !key.empty(); });
  EXPECT_EQ(own, expected);
  EXPECT_EQ(declared.size() - own.size(), 3u);
  EXPECT_EQ(record::key_position(own, "self_config_rollbacks"), 48u);

  // `remote_port` is no top-level key: the flattened remote settings take it.
  EXPECT_EQ(record::key_position(own, "remote_port"), own.size());
  EXPECT_LT(record::field_position<RemoteSettings>("remote_port"), record::declared_keys<RemoteSettings>().size());
  nlohmann::json file = ai_config_to_json(default_ai_config());
  file["remote_port"] = 9999;
  auto read = ai_config_from_value(file);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->remote.remote_port, 9999);
}

TEST(AiConfigKeys, ReasoningEffortReadsOnlyItsCapitalisedNames) {
  testing::expect_enumeration_words<ReasoningEffort>({"None", "Low", "Medium", "High"});
  const auto lower = record::from_text<ReasoningEffort>("\"medium\"");
  ASSERT_FALSE(lower);
  EXPECT_NE(lower.error().message.find("one of `None`, `Low`, `Medium`, `High`"), std::string::npos)
      << lower.error().message;
}

}  // namespace
}  // namespace zelt::config
