// The configuration file's text and JSON forms: the whole fixture round trip, the top-level key
// rules and defaults of missing keys, every error text of the text reader with its position, the
// differences between the text and the value roads, and the writers' key order and omissions.
#include "ai/config/config_file.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/config_file_testing.hpp"
#include "base/testing/source_root.hpp"

namespace zelt::config {
namespace {

using testing::config_text;
using testing::read_both;
using testing::text_error;
using testing::value_error;

// A configuration that sets every section, with secrets in their stored form, as the saver
// writes it.
std::string fixture_text() {
  const auto path = ::zelt::testing::source_root() / "ai-core/ai/config" / "config_file_fixture.json";
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ConfigFile, TheFixtureReadsOnBothRoadsAndIsWrittenBackByteForByte) {
  const std::string text = fixture_text();
  const AiConfig config = read_both(text);
  EXPECT_EQ(ai_config_to_pretty_json(config) + "\n", text);

  // A sample of every kind of section, to show the fixture did not read as defaults.
  EXPECT_EQ(config.api_profiles.size(), 2u);
  EXPECT_EQ(config.api_profiles[0].plan->limit_tokens, 1000000u);
  EXPECT_EQ(config.api_switch_mode, ApiSwitchMode::Manual);
  EXPECT_EQ(config.light_mode_snapshot->max_tier, ToolTier::Extended);
  EXPECT_FLOAT_EQ(config.temperature, 0.3f);
  EXPECT_EQ(config.project_root, "D:\\work\\project");
  EXPECT_FALSE(config.default_workspace.has_value());
  EXPECT_EQ(config.prompt_language, PromptLanguage::En);
  EXPECT_EQ(config.agent_api_bindings.at("reviewer"), "backup");
  EXPECT_EQ(config.remote.wechat_agent_id, -1000002);
  EXPECT_EQ(config.agent_zelt.agent_zelt_mode, AgentZeltMode::Gateway);
  EXPECT_EQ(config.email.smtp_encryption, EmailEncryption::Aes256);
  EXPECT_EQ(config.reasoning_effort, ReasoningEffort::High);
  EXPECT_EQ(config.task.mcp.servers.at(1).bearer_token, "zeltv0_enc$bWNw");
  EXPECT_EQ(config.self_evolution.gate.level, GateLevel::L2);

  // The compact text and the JSON value read back to the same record.
  auto from_compact = ai_config_from_text(ai_config_to_compact_json(config));
  ASSERT_TRUE(from_compact) << from_compact.error().message;
  EXPECT_EQ(*from_compact, config);
  auto from_value = ai_config_from_value(ai_config_to_json(config));
  ASSERT_TRUE(from_value) << from_value.error().message;
  EXPECT_EQ(*from_value, config);
}

TEST(ConfigFile, TheRequiredKeysAloneReadWithEveryOtherKeyAtItsMissingKeyValue) {
  // The process locale may be Chinese or not: the missing key reads as Zh either way.
  const AiConfig c = read_both(config_text());

  EXPECT_TRUE(c.enabled);
  EXPECT_FLOAT_EQ(c.temperature, 0.5f);
  EXPECT_EQ(c.max_tokens, 4096u);
  EXPECT_EQ(c.base_url, "");
  EXPECT_EQ(c.api_key, "");
  EXPECT_EQ(c.model, "");
  EXPECT_TRUE(c.api_profiles.empty());  // "primary" is added by the loader's normalisation
  EXPECT_TRUE(c.api_providers.empty());
  EXPECT_EQ(c.active_api_id, "primary");
  EXPECT_EQ(c.summarize_profile, "");
  EXPECT_EQ(c.api_switch_mode, ApiSwitchMode::Auto);
  EXPECT_FALSE(c.local_light_mode);
  EXPECT_FALSE(c.light_mode_snapshot.has_value());
  EXPECT_EQ(c.external_write_guard, ExternalWriteGuardSettings{});
  EXPECT_EQ(c.max_tier, ToolTier::Standard);
  EXPECT_FALSE(c.project_root.has_value());
  EXPECT_FALSE(c.default_workspace.has_value());
  EXPECT_TRUE(c.authorized_roots.empty());
  EXPECT_FALSE(c.use_auto_pricing);
  EXPECT_EQ(c.agent_init, AgentInitConfig{});
  EXPECT_EQ(c.prompt_language, PromptLanguage::Zh);  // whatever the process chose
  EXPECT_TRUE(c.custom_agents.empty());
  EXPECT_TRUE(c.agent_api_bindings.empty());
  EXPECT_TRUE(c.hidden_builtin_agent_ids.empty());
  EXPECT_FALSE(c.initialized);
  EXPECT_EQ(c.memory, default_memory_settings());
  EXPECT_EQ(c.report, default_report_settings());
  EXPECT_EQ(c.secret_guard, SecretGuardConfig{});
  EXPECT_EQ(c.web_search, WebSearchSettings{});
  EXPECT_EQ(c.browser, BrowserSettings{});
  EXPECT_EQ(c.media_apis, default_media_modality_settings());
  EXPECT_EQ(c.openai_gateway.default_tool_execution, "client");
  EXPECT_EQ(c.team, TeamSettings{});
  EXPECT_EQ(c.reasoning_effort, ReasoningEffort::None);
  EXPECT_TRUE(c.response_cache_enabled);
  EXPECT_EQ(c.response_cache_max_entries, 1000u);
  EXPECT_EQ(c.response_cache_ttl_secs, 1800u);
  EXPECT_EQ(c.response_cache_query_ttl_secs, 600u);
  EXPECT_TRUE(c.streaming_enabled);
  EXPECT_FALSE(c.plan_first_enabled);
  EXPECT_EQ(c.automation_hook, AutomationHookSettings{});
  EXPECT_EQ(c.correction, CorrectionSettings{});
  EXPECT_EQ(c.task, default_ai_settings_section());
  EXPECT_FALSE(c.self_config_authorized);
  EXPECT_TRUE(c.self_config_audit_log.empty());
  EXPECT_TRUE(c.self_config_rollbacks.empty());
  const SelfEvolutionConfig& se = c.self_evolution;
  EXPECT_FALSE(se.enabled);
  EXPECT_TRUE(se.auto_promote_config);
  EXPECT_FALSE(se.auto_promote_soul);
  EXPECT_EQ(se.gate, GateConfig{});
  EXPECT_EQ(se.gate.level, GateLevel::L1);
}

TEST(ConfigFile, ValuesThatReadOnBothRoads) {
  const struct {
    testing::Member member;
    std::function<void(const AiConfig&)> check;
  } cases[] = {
      {{"temperature", "1"}, [](const AiConfig& c) { EXPECT_EQ(c.temperature, 1.0f); }},
      {{"temperature", "1e3"}, [](const AiConfig& c) { EXPECT_EQ(c.temperature, 1000.0f); }},
      {{"max_tokens", "4294967295"}, [](const AiConfig& c) { EXPECT_EQ(c.max_tokens, 4294967295u); }},
      {{"light_mode_snapshot", "null"}, [](const AiConfig& c) { EXPECT_FALSE(c.light_mode_snapshot); }},
      {{"project_root", "null"}, [](const AiConfig& c) { EXPECT_FALSE(c.project_root); }},
      {{"project_root", R"("")"}, [](const AiConfig& c) { EXPECT_EQ(c.project_root, ""); }},
      {{"default_workspace", "null"}, [](const AiConfig& c) { EXPECT_FALSE(c.default_workspace); }},
      {{"api_switch_mode", R"({"Manual":null})"},
       [](const AiConfig& c) { EXPECT_EQ(c.api_switch_mode, ApiSwitchMode::Manual); }},
      {{"prompt_language", R"({"en":null})"}, [](const AiConfig& c) { EXPECT_EQ(c.prompt_language, PromptLanguage::En); }},
      {{"reasoning_effort", R"("None")"}, [](const AiConfig& c) { EXPECT_EQ(c.reasoning_effort, ReasoningEffort::None); }},
      {{"active_api_id", R"("nobody")"}, [](const AiConfig& c) { EXPECT_EQ(c.active_api_id, "nobody"); }},
      // A nested record given as its values in field order reads as the object would.
      {{"pricing", "[0.5,1.5]"},
       [](const AiConfig& c) { EXPECT_EQ(c.pricing, (ModelPricing{.input_per_1m = 0.5, .output_per_1m = 1.5})); }},
      {{"correction", "[false,5,true]"},
       [](const AiConfig& c) {
         EXPECT_EQ(c.correction, (CorrectionSettings{.enabled = false, .merge_gap_ms = 5, .gray_llm = true}));
       }},
      {{"agent_api_bindings", R"({"a":"x","a":"y"})"},
       [](const AiConfig& c) { EXPECT_EQ(c.agent_api_bindings.at("a"), "y"); }},
      // Keys nobody claims are dropped, whatever they hold.
      {{"temprature", R"({"deep":[[{"x":[null,1.5,"s"]}]]})"},
       [](const AiConfig& c) { EXPECT_FLOAT_EQ(c.temperature, 0.5f); }},
      // Keys are compared once their escapes are decoded.
      {{"\\u0069nitialized", "true"}, [](const AiConfig& c) { EXPECT_TRUE(c.initialized); }},
      // Flattened keys are taken by their groups, not dropped.
      {{"remote_port", "1234"}, [](const AiConfig& c) { EXPECT_EQ(c.remote.remote_port, 1234); }},
      {{"smtp_host", R"("mx.test")"}, [](const AiConfig& c) { EXPECT_EQ(c.email.smtp_host, "mx.test"); }},
  };
  for (const auto& c : cases) {
    const std::string text = config_text({c.member});
    SCOPED_TRACE(text);
    c.check(read_both(text));
  }
}

// The faults both roads report with the same message. The value road meets the members in key
// order, the text road in document order; each case holds one fault, so both report it. On the
// text road the message is followed by the position.
TEST(ConfigFile, FaultsOfTopLevelValuesOnBothRoads) {
  const struct {
    testing::Member member;
    const char* error;
  } cases[] = {
      {{"enabled", "null"}, "invalid type: null, expected a boolean"},
      {{"enabled", R"("true")"}, "invalid type: string \"true\", expected a boolean"},
      {{"base_url", "null"}, "invalid type: null, expected a string"},
      {{"temperature", R"("hot")"}, "invalid type: string \"hot\", expected f32"},
      {{"max_tokens", "4294967296"}, "invalid value: integer `4294967296`, expected u32"},
      {{"max_tokens", "-1"}, "invalid value: integer `-1`, expected u32"},
      {{"max_tokens", "16384.0"}, "invalid type: floating point `16384.0`, expected u32"},
      {{"max_tokens", "1e3"}, "invalid type: floating point `1000.0`, expected u32"},
      {{"response_cache_max_entries", "-5"}, "invalid value: integer `-5`, expected usize"},
      {{"response_cache_ttl_secs", "1.5"}, "invalid type: floating point `1.5`, expected u64"},
      {{"response_cache_query_ttl_secs", "true"}, "invalid type: boolean `true`, expected u64"},
      {{"api_switch_mode", R"("auto")"}, "unknown variant `auto`, expected `Auto` or `Manual`"},
      {{"api_switch_mode", R"("manual")"}, "unknown variant `manual`, expected `Auto` or `Manual`"},
      {{"max_tier", R"("standard")"}, "unknown variant `standard`, expected one of `Core`, `Standard`, `Extended`"},
      {{"prompt_language", R"("EN")"}, "unknown variant `EN`, expected `zh` or `en`"},
      {{"reasoning_effort", R"("none")"}, "unknown variant `none`, expected one of `None`, `Low`, `Medium`, `High`"},
      {{"permissions", "null"}, "invalid type: null, expected struct PermissionSet"},
      {{"token_limits", R"("none")"}, "invalid type: string \"none\", expected struct TokenLimits"},
      {{"self_evolution", "{}"}, "missing field `enabled`"},
      {{"agent_init", "{}"}, "missing field `global_user_context`"},
      {{"authorized_roots", "null"}, "invalid type: null, expected a sequence"},
      {{"authorized_roots", "[1]"}, "invalid type: integer `1`, expected a string"},
      {{"api_profiles", R"({"id":"x"})"}, "invalid type: map, expected a sequence"},
      {{"agent_api_bindings", "[]"}, "invalid type: sequence, expected a map"},
      {{"agent_api_bindings", R"({"a":null})"}, "invalid type: null, expected a string"},
      {{"memory", "7"}, "invalid type: integer `7`, expected struct MemorySettings"},
  };
  for (const auto& c : cases) {
    const std::string text = config_text({c.member});
    SCOPED_TRACE(text);
    EXPECT_EQ(value_error(text), c.error);
    EXPECT_THAT(text_error(text), ::testing::StartsWith(std::string(c.error) + " at line 1 column "));
  }
}

TEST(ConfigFile, TheTopLevelMustBeAnObjectWithTheRequiredKeysOnTheValueRoad) {
  EXPECT_EQ(value_error("[]"), "invalid type: sequence, expected struct AiConfig");
  EXPECT_EQ(value_error("null"), "invalid type: null, expected struct AiConfig");
  EXPECT_EQ(value_error("{}"), "missing field `enabled`");
  EXPECT_EQ(value_error(R"({"enabled":false})"), "missing field `temperature`");
  // The first missing key in declaration order is named, not the first in key order.
  EXPECT_EQ(value_error(config_text({{"temperature", ""}, {"pricing", ""}})), "missing field `temperature`");
  // A misspelt key is dropped and does not stand in for the real one.
  EXPECT_EQ(value_error(config_text({{"temperature", ""}, {"temprature", "0.5"}})), "missing field `temperature`");
}

// Where the roads differ: enumerations given as something else, one-member objects with a value,
// and which of two faults is reported first.
TEST(ConfigFile, FaultsTheTwoRoadsReportDifferently) {
  const struct {
    testing::Member member;
    const char* text_error;
    const char* value_error;
  } cases[] = {
      {{"api_switch_mode", "null"}, "expected value at line 1 column 20", "invalid type: null, expected string or map"},
      {{"api_switch_mode", "1"}, "expected value at line 1 column 20", "invalid type: integer `1`, expected string or map"},
      {{"max_tier", "[]"}, "expected value at line 1 column 13", "invalid type: sequence, expected string or map"},
      // A second member in a one-member enumeration object: the point lies just after the comma.
      {{"reasoning_effort", R"({"Low":null,"High":null})"}, "expected value at line 1 column 32",
       "invalid value: map, expected map with a single key"},
      {{"prompt_language", R"({"en":1})"}, "invalid type: integer `1`, expected unit at line 1 column 26",
       "invalid type: integer `1`, expected unit variant"},
  };
  for (const auto& c : cases) {
    const std::string text = config_text({c.member});
    SCOPED_TRACE(text);
    EXPECT_THAT(text_error(text), ::testing::StartsWith(c.text_error));
    EXPECT_EQ(value_error(text), c.value_error);
  }
  // In document order `base_url` comes first, in key order `api_key`.
  const std::string two = config_text({{"base_url", "1"}, {"api_key", "2"}});
  EXPECT_EQ(text_error(two), "invalid type: integer `1`, expected a string at line 1 column 13");
  EXPECT_EQ(value_error(two), "invalid type: integer `2`, expected a string");
  // A repeated key is a fault of the text only; a parsed value keeps the last.
  const std::string twice = config_text({{"model", R"("a")"}, {"model", R"("a")"}});
  EXPECT_EQ(text_error(twice), "duplicate field `model` at line 1 column 20");
  EXPECT_EQ(value_error(twice), "ok");
}

// Every error text of the text reader, with the point it names: just after a character that is
// not allowed, at the end of a text that ends too early, just after a value of the wrong type,
// just before an array or object that is not allowed, and just before the closing brace for a
// missing key.
TEST(ConfigFile, ErrorTextsAndPositionsOfTheTextReader) {
  const std::string required = config_text();
  const std::string members = required.substr(1, required.size() - 2);
  const std::string without_pricing = config_text({{"pricing", ""}});
  const std::string without_two = config_text({{"temperature", ""}, {"pricing", ""}});
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \r\n\t ", "EOF while parsing a value at line 2 column 2"},
      {"\xEF\xBB\xBF" + required, "expected value at line 1 column 1"},
      {"[]", "invalid type: sequence, expected struct AiConfig at line 1 column 0"},
      {"  true", "invalid type: boolean `true`, expected struct AiConfig at line 1 column 6"},
      {R"("config")", "invalid type: string \"config\", expected struct AiConfig at line 1 column 8"},
      {"{}", "missing field `enabled` at line 1 column 1"},
      {"{\n  \"enabled\": true\n}", "missing field `temperature` at line 3 column 0"},
      {without_pricing, "missing field `pricing` at line 1 column " + std::to_string(without_pricing.size() - 1)},
      {without_two, "missing field `temperature` at line 1 column " + std::to_string(without_two.size() - 1)},
      {required + " x", "trailing characters at line 1 column " + std::to_string(required.size() + 2)},
      {required + required, "trailing characters at line 1 column " + std::to_string(required.size() + 1)},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"enabled")", "EOF while parsing an object at line 1 column 10"},
      {R"({"enabled":true,)", "EOF while parsing a value at line 1 column 16"},
      {R"({"authorized_roots":[)", "EOF while parsing a list at line 1 column 21"},
      {R"({"model":"abc)", "EOF while parsing a string at line 1 column 13"},
      {R"({"enabled" true})", "expected `:` at line 1 column 12"},
      {R"({"enabled":true "model":""})", "expected `,` or `}` at line 1 column 17"},
      {R"({"authorized_roots":["a" "b"]})", "expected `,` or `]` at line 1 column 26"},
      {R"({"enabled":tru})", "expected ident at line 1 column 15"},
      {R"({"enabled":nul})", "expected ident at line 1 column 15"},
      {R"({"enabled":@})", "expected value at line 1 column 12"},
      {R"({enabled:true})", "key must be a string at line 1 column 2"},
      {R"({"enabled":true,})", "trailing comma at line 1 column 17"},
      {R"({"authorized_roots":["a",]})", "trailing comma at line 1 column 26"},
      {R"({"model":"a\q"})", "invalid escape at line 1 column 13"},
      {R"({"model":"\uZZZZ"})", "invalid escape at line 1 column 13"},
      {R"({"model":"\ud800\u0041"})", "lone leading surrogate in hex escape at line 1 column 22"},
      {R"({"model":"\ud800"})", "unexpected end of hex escape at line 1 column 17"},
      {R"({"model":"\u00)", "EOF while parsing a string at line 1 column 14"},
      {"{\"model\":\"a\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 12"},
      {R"({"max_tokens":01})", "invalid number at line 1 column 16"},
      {R"({"temperature":1e999})", "number out of range at line 1 column 20"},
      {"{\"model\":\"模型\"x}", "expected `,` or `}` at line 1 column 18"},
      {"{\n\"a\":1,\n\"enabled\":\"是\"}", "invalid type: string \"是\", expected a boolean at line 3 column 15"},
      {R"({"base_url":null,)" + members + "}", "invalid type: null, expected a string at line 1 column 16"},
      {R"({"max_tokens":1e3,)" + members + "}",
       "invalid type: floating point `1000.0`, expected u32 at line 1 column 17"},
      {R"({"max_tokens":-1,)" + members + "}", "invalid value: integer `-1`, expected u32 at line 1 column 16"},
      {R"({"api_switch_mode":"auto",)" + members + "}",
       "unknown variant `auto`, expected `Auto` or `Manual` at line 1 column 25"},
      {R"({"permissions":null,)" + members + "}",
       "invalid type: null, expected struct PermissionSet at line 1 column 19"},
      {R"({"authorized_roots":{},)" + members + "}", "invalid type: map, expected a sequence at line 1 column 20"},
      {R"({"agent_api_bindings":[],)" + members + "}",
       "invalid type: sequence, expected a map at line 1 column 22"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_error(c.text), c.error);
  }
}

TEST(ConfigFile, NestingIsLimitedTo127LevelsCountingTheTopLevelObject) {
  auto nested = [](int levels) {
    // The top level and the unknown key's value: levels - 1 arrays inside the object.
    return "{\"deep\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "," +
           config_text().substr(1);
  };
  EXPECT_EQ(text_error(nested(127)), "ok");
  EXPECT_THAT(text_error(nested(128)), ::testing::StartsWith("recursion limit exceeded at line 1 column "));
  // A syntax fault inside a key that is dropped still fails the read.
  EXPECT_THAT(text_error(config_text({{"dropped", "[1,]"}})), ::testing::StartsWith("trailing comma at "));
}

TEST(ConfigFile, TheJsonFormOfTheDefaultLeavesOutOnlyTheThreeOptionalKeys) {
  AiConfig config = default_ai_config();
  nlohmann::json value = ai_config_to_json(config);
  ASSERT_TRUE(value.is_object());
  EXPECT_EQ(value.size(), 126u);
  EXPECT_FALSE(value.contains("api_providers"));
  EXPECT_FALSE(value.contains("light_mode_snapshot"));
  EXPECT_FALSE(value.contains("agent_api_bindings"));
  EXPECT_TRUE(value.at("project_root").is_null());
  EXPECT_TRUE(value.at("default_workspace").is_null());
  EXPECT_EQ(value.at("base_url"), "");
  EXPECT_EQ(value.at("authorized_roots"), nlohmann::json::array());
  EXPECT_EQ(value.at("reasoning_effort"), "None");
  EXPECT_EQ(value.at("api_profiles").size(), 1u);
  EXPECT_EQ(value.at("api_profiles")[0].at("id"), "primary");
  EXPECT_EQ(value.at("api_profiles")[0].at("name"), "主 API");
  EXPECT_EQ(value.at("active_api_id"), "primary");
  EXPECT_EQ(value.at("remote_port"), 9876);
  EXPECT_EQ(value.at("irc_port"), 6667);
  EXPECT_EQ(value.at("listen_network"), "127.0.0.1");
  EXPECT_EQ(value.at("telegram_default_agent"), "assistant");
  EXPECT_EQ(value.at("remote_enabled"), false);
  EXPECT_EQ(value.at("telegram_enabled"), true);

  ApiProvider provider;
  provider.id = "p";
  config.api_providers.push_back(provider);
  EXPECT_EQ(ai_config_to_json(config).at("api_providers").size(), 1u);
  config.light_mode_snapshot = LightModeSnapshot{};
  config.agent_api_bindings["reviewer"] = "primary";
  config.project_root = "";
  value = ai_config_to_json(config);
  EXPECT_EQ(value.size(), 129u);
  EXPECT_EQ(value.at("project_root"), "");
  // The value keeps its keys in byte order.
  const std::string dumped = value.dump();
  EXPECT_LT(dumped.find("\"agent_api_bindings\""), dumped.find("\"agent_host\""));
  EXPECT_LT(dumped.find("\"smtp_pass\""), dumped.find("\"smtp_port\""));
  EXPECT_LT(dumped.find("\"reasoning_effort\""), dumped.find("\"remote_enabled\""));
  EXPECT_LT(dumped.find("\"remote_enabled\""), dumped.find("\"report\""));
}

TEST(ConfigFile, TheTemperatureIsWidenedInTheValueAndShortestInText) {
  AiConfig config = default_ai_config();
  EXPECT_EQ(ai_config_to_json(config).at("temperature").get<double>(), static_cast<double>(0.7f));
  EXPECT_NE(ai_config_to_json(config).dump().find("\"temperature\":0.699999988079071,"), std::string::npos);
  EXPECT_NE(ai_config_to_compact_json(config).find(",\"temperature\":0.7,"), std::string::npos);
  auto back = ai_config_from_value(ai_config_to_json(config));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->temperature, 0.7f);

  config.temperature = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(ai_config_to_json(config).at("temperature").is_null());
  EXPECT_NE(ai_config_to_compact_json(config).find(",\"temperature\":null,"), std::string::npos);
  EXPECT_NE(ai_config_to_pretty_json(config).find("\n  \"temperature\": null,\n"), std::string::npos);
}

TEST(ConfigFile, TheIndentedTextPlacesTheFlattenedKeysBetweenTheGatewayAndTeam) {
  AiConfig config = default_ai_config();
  config.remote.api_token = "plain-token";
  config.email.imap_pass = "plain-pass";
  const std::string pretty = ai_config_to_pretty_json(config);
  EXPECT_NE(pretty.find("    \"stream_usage\": true\n  },\n  \"remote_enabled\": false,\n"), std::string::npos);
  EXPECT_NE(pretty.find("\n  \"api_token\": \"plain-token\",\n  \"agent_url\": \"\",\n"), std::string::npos);
  EXPECT_NE(pretty.find("\n  \"sync_config_from_agent\": true,\n  \"smtp_from\": \"\",\n"), std::string::npos);
  EXPECT_NE(pretty.find("\n  \"imap_verify_cert\": true,\n  \"team\": {\n"), std::string::npos);
  // Secrets are written exactly as the record holds them.
  EXPECT_NE(pretty.find("\"imap_pass\": \"plain-pass\""), std::string::npos);
  EXPECT_EQ(pretty.front(), '{');
  EXPECT_EQ(pretty.back(), '}');

  // The three forms hold the same record.
  for (const std::string& text : {pretty, ai_config_to_compact_json(config)}) {
    auto back = ai_config_from_text(text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, config);
  }
  auto back = ai_config_from_value(ai_config_to_json(config));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, config);
}

}  // namespace
}  // namespace zelt::config
