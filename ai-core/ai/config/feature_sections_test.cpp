// The feature sections of a `config.json` fragment together: a missing section takes its record
// default while a present empty one settles key by key, and a full fragment reads on both roads,
// writes pretty and reads back equal.
#include "ai/config/feature_sections_testing.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/feature_records_testing.hpp"

namespace zelt::config::testing {
namespace {

// Every section of the fragment, with values away from their defaults.
constexpr const char* kFragment = R"({
  "enabled": true,
  "light_mode_snapshot": {"skills_lazy_load": true, "max_tier": "Standard", "inject_global_knowledge": false, "inject_notes": true},
  "external_write_guard": {"credential_paths": ["~/.ssh", "~/.aws/credentials"], "allowed_paths": ["D:\\exports"]},
  "reasoning_effort": "High",
  "memory": {
    "store_backend": "zelt_agent",
    "remote_base_url": "https://memory.example.test",
    "remote_admin_token": "admin-token-1",
    "keep_recent_turns": 6,
    "context_soft_water_pct": 55,
    "generative_compact": "off",
    "embedding_backend": "fastembed",
    "index_max_file_bytes": 1048576,
    "dreaming": {"enabled": true, "frequency": "30 2 * * 1", "deep_score_threshold": 0.6}
  },
  "report": {"channel": "email", "recipient": "ops@example.test", "endpoint": null, "log_lines": 200},
  "browser": {"headless": false, "timeout_secs": 90, "container_image": "browser-runner:2"},
  "media_apis": {
    "enabled": true,
    "image": {"enabled": true, "active_profile_id": "img", "profiles": [
      {"id": "img", "name": "图片", "base_url": "https://images.example.test", "api_key": "sk-image", "model": "m1", "path": "v1/images/generations"}
    ]},
    "audio": ["false", "", []]
  },
  "team": {"remote_admin_enabled": true, "remote_admin_sources": "telegram:42, discord:*"},
  "self_evolution": {"enabled": true, "auto_promote_config": false, "auto_promote_soul": true,
                     "gate": {"level": "l2", "timeout_secs": 300, "keep_snapshots": 10, "l2_token_budget": 20000}},
  "self_config_audit_log": [
    {"timestamp": "2026-03-01 10:00:00", "path": "temperature", "old_value": "0.7", "new_value": "0.5"},
    {"timestamp": "2026-03-01 10:00:01", "path": "memory.enabled", "old_value": "true", "new_value": "false"}
  ],
  "self_config_rollbacks": [
    {"id": "rb-1", "timestamp": "2026-03-01 10:00:01", "summary": "两处修改",
     "changes": [{"path": "temperature", "old_value": 0.7, "new_value": 0.5}, {"path": "memory.enabled", "old_value": true, "new_value": false}]}
  ],
  "agent_init": {"global_user_context": "我在上海，写 C++。", "agents": {
    "coder": {"customized": true, "display_name": "码农", "role_description": "writes code", "soul": "calm", "operating_rules": "test first",
              "user_context": "", "custom_instructions": "", "tone": "Technical"}
  }}
})";

TEST(FeatureSections, MissingSectionsTakeRecordDefaultsAndEmptySectionsSettleKeyByKey) {
  const FeatureSections missing = read_both<FeatureSections>("{}");
  EXPECT_TRUE(missing.memory.auto_consolidate);
  EXPECT_FALSE(missing.report.enabled);
  EXPECT_EQ(missing.media_apis.image.profiles.size(), 1u);
  EXPECT_EQ(missing.self_evolution, SelfEvolutionConfig{});
  EXPECT_FALSE(missing.light_mode_snapshot.has_value());
  EXPECT_EQ(missing.agent_init, AgentInitConfig{});

  const FeatureSections empty = read_both<FeatureSections>(
      R"({"memory": {}, "report": {}, "media_apis": {}, "browser": {}, "team": {}, "external_write_guard": {},
          "light_mode_snapshot": null, "self_config_audit_log": [], "self_config_rollbacks": []})");
  EXPECT_FALSE(empty.memory.auto_consolidate);
  EXPECT_TRUE(empty.report.enabled);
  EXPECT_TRUE(empty.media_apis.image.profiles.empty());
  EXPECT_EQ(empty.media_apis.audio.active_profile_id, "");
  EXPECT_EQ(empty.browser, BrowserSettings{});
  EXPECT_EQ(empty.team, TeamSettings{});
  EXPECT_FALSE(empty.light_mode_snapshot.has_value());

  // A present self-evolution or persona section must be whole.
  EXPECT_EQ(error_both<FeatureSections>(R"({"self_evolution": {}})"), "missing field `enabled`");
  EXPECT_EQ(error_both<FeatureSections>(R"({"agent_init": {}})"), "missing field `global_user_context`");
  EXPECT_EQ(error_both<FeatureSections>(R"({"agent_init": null})"), "invalid type: null, expected struct AgentInitConfig");
  // An error deep inside a section carries the position in the file.
  auto deep = read_text<FeatureSections>("{\n  \"memory\": {\n    \"dreaming\": {\"lookback_days\": -1}\n  }\n}");
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "invalid value: integer `-1`, expected u32 at line 3 column 36");
}

TEST(FeatureSections, FragmentReadsBothRoadsWritesPrettyAndReadsBackEqual) {
  // One text fault of the fragment: a kind given as an array whose switch is a string.
  EXPECT_EQ(error_both<FeatureSections>(kFragment), "invalid type: string \"false\", expected a boolean");
  std::string fragment = kFragment;
  fragment.replace(fragment.find(R"(["false", "", []])"), std::string(R"(["false", "", []])").size(), R"([false, "", []])");

  const FeatureSections sections = read_both<FeatureSections>(fragment);
  ASSERT_TRUE(sections.light_mode_snapshot.has_value());
  EXPECT_EQ(sections.light_mode_snapshot->max_tier, ToolTier::Standard);
  EXPECT_EQ(sections.reasoning_effort, ReasoningEffort::High);
  EXPECT_EQ(sections.memory.store_backend, MemoryStoreBackend::ZeltAgent);
  EXPECT_FALSE(sections.memory.auto_consolidate);
  EXPECT_EQ(sections.memory.dreaming.lookback_days, 7u);
  EXPECT_EQ(sections.report.recipient, "ops@example.test");
  EXPECT_TRUE(sections.report.enabled);
  EXPECT_EQ(sections.media_apis.audio, MediaModalitySettings{});
  EXPECT_TRUE(sections.media_apis.video.profiles.empty());
  EXPECT_EQ(sections.media_apis.image.profiles.at(0).api_key, "sk-image");
  EXPECT_EQ(sections.self_evolution.gate.l2_samples, 1u);
  EXPECT_EQ(sections.self_config_rollbacks.at(0).changes.at(1).new_value, nlohmann::json(false));
  EXPECT_EQ(sections.agent_init.agents.at("coder").tone, AgentTone::Technical);
  EXPECT_EQ(sections.agent_init.agents.at("coder").full_prompt_override, "");

  const std::string pretty = record::to_text_pretty(sections);
  const FeatureSections again = read_both<FeatureSections>(pretty);
  EXPECT_EQ(again, sections);
  EXPECT_EQ(record::to_text_pretty(again), pretty);
  expect_round_trips(sections);
  // The snapshot is left out when absent; every other section is always written.
  FeatureSections no_snapshot = sections;
  no_snapshot.light_mode_snapshot.reset();
  const nlohmann::json value = record::to_json(no_snapshot);
  EXPECT_FALSE(value.contains("light_mode_snapshot"));
  EXPECT_EQ(value.size(), 11u);
}

}  // namespace
}  // namespace zelt::config::testing
