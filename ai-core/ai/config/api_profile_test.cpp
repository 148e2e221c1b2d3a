// API profiles, plan quotas and their sync sources on both roads and through every writer: the
// seven required keys, null as absent for the optional keys, the integer widths, the positional
// form's length rule, and the keys the writer leaves out.
#include "ai/config/api_profile.hpp"

#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/api_provider.hpp"
#include "ai/config/api_switch_mode.hpp"
#include "ai/config/feature_records_testing.hpp"

namespace zelt::config {
namespace {

using testing::error_both;
using testing::expect_round_trips;
using testing::read_both;

constexpr const char* kMinimal =
    R"({"id": "p1", "name": "Main", "base_url": "B", "api_key": "K", "model": "M", "enabled": true, "priority": 0})";

// kMinimal with `extra` members appended inside the object.
std::string minimal_with(const std::string& extra) {
  std::string text = kMinimal;
  text.insert(text.size() - 1, ", " + extra);
  return text;
}

// kMinimal with `key` set to the JSON text `value`, or removed when `value` is null.
std::string minimal_setting(const std::string& key, const char* value) {
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(kMinimal);
  if (value == nullptr) {
    j.erase(key);
  } else {
    j[key] = nlohmann::ordered_json::parse(value);
  }
  return j.dump();
}

ApiProfile minimal_profile() {
  ApiProfile p = new_api_profile("p1", "Main");
  p.base_url = "B";
  p.api_key = "K";
  p.model = "M";
  return p;
}

TEST(ApiProfile, RequiredKeysAloneGiveAbsentOptionalsAndZeroCounters) {
  const ApiProfile p = read_both<ApiProfile>(kMinimal);
  EXPECT_EQ(p, minimal_profile());
  EXPECT_FALSE(p.cache_enabled);
  EXPECT_FALSE(p.max_tokens_per_turn);
  EXPECT_FALSE(p.token_budget);
  EXPECT_FALSE(p.effort);
  EXPECT_FALSE(p.provider_id);
  EXPECT_FALSE(p.plan);
  EXPECT_FALSE(p.gemini_mode || p.limit_enabled || p.budget_exceeded || p.routing_eligible);
  EXPECT_EQ(p.max_cost_per_turn_usd, 0.0);
  EXPECT_TRUE(p.routing_tags.empty());

  // null for every optional key is absent, like the key left out.
  EXPECT_EQ(read_both<ApiProfile>(minimal_with(R"("token_budget": null, "effort": null, "provider_id": null,)"
                                               R"( "cache_enabled": null, "max_tokens_per_turn": null, "plan": null)")),
            minimal_profile());
}

TEST(ApiProfile, ReadsEveryField) {
  const ApiProfile p = read_both<ApiProfile>(
      R"({"id": "p1", "name": "Main", "base_url": "B", "api_key": "K", "model": "M", "enabled": true,)"
      R"( "cache_enabled": false, "priority": 4294967295, "gemini_mode": true, "max_tokens_per_turn": 0,)"
      R"( "limit_enabled": true, "total_tokens_used": 18446744073709551615, "token_budget": 5, "budget_exceeded": true,)"
      R"( "context_window_tokens": 200000, "effort": {"medium": null}, "max_cost_per_turn_usd": 2,)"
      R"( "routing_eligible": true, "routing_tags": ["fast", "fast"], "provider_id": "",)"
      R"( "plan": {"multiplier": 0, "sync": {"url": "U"}}, "unknown": [{"x": 1}]})");
  EXPECT_EQ(p.cache_enabled, std::optional<bool>(false));
  EXPECT_EQ(p.priority, 4294967295u);
  EXPECT_EQ(p.max_tokens_per_turn, std::optional<std::uint32_t>(0));
  EXPECT_EQ(p.total_tokens_used, 18446744073709551615ull);
  EXPECT_EQ(p.token_budget, std::optional<std::uint64_t>(5));
  EXPECT_EQ(p.effort, std::optional<Effort>(Effort::Medium));
  EXPECT_EQ(p.max_cost_per_turn_usd, 2.0);
  EXPECT_EQ(p.routing_tags, (std::vector<std::string>{"fast", "fast"}));
  EXPECT_EQ(p.provider_id, std::optional<std::string>(""));  // an empty text is present
  ASSERT_TRUE(p.plan);
  EXPECT_EQ(p.plan->multiplier, 0.0);
  ASSERT_TRUE(p.plan->sync);
  EXPECT_EQ(*p.plan->sync, (PlanQuotaSync{.enabled = false, .url = "U", .interval_secs = 0, .last_synced_at = 0}));
}

TEST(ApiProfile, PlanQuotaDefaultsDifferFromNoPlan) {
  const PlanQuota empty = read_both<PlanQuota>("{}");
  EXPECT_EQ(empty, PlanQuota{});
  EXPECT_EQ(empty.multiplier, 1.0);
  EXPECT_FALSE(empty.sync);
  EXPECT_EQ(read_both<PlanQuota>("[]"), PlanQuota{});
  EXPECT_EQ(read_both<PlanQuota>(R"({"multiplier": 2})").multiplier, 2.0);
  EXPECT_EQ(read_both<PlanQuotaSync>("{}"), PlanQuotaSync{});
  EXPECT_EQ(read_both<PlanQuotaSync>(R"([true, "u", 60])"),
            (PlanQuotaSync{.enabled = true, .url = "u", .interval_secs = 60, .last_synced_at = 0}));
  EXPECT_TRUE(read_both<ApiProfile>(minimal_with(R"("plan": {})")).plan);
}

TEST(ApiProfile, PositionalFormNeedsTheElementsUpToPriority) {
  const ApiProfile p = read_both<ApiProfile>(R"(["p1", "Main", "B", "K", "M", true, null, 3])");
  ApiProfile expected = minimal_profile();
  expected.priority = 3;
  EXPECT_EQ(p, expected);

  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"(["p1", "Main"])", "invalid length 2, expected struct ApiProfile with 21 elements"},
      // The optional `cache_enabled` before `priority` takes its absence, so the count is the
      // position of `priority`.
      {R"(["p1", "Main", "B", "K", "M", true])", "invalid length 7, expected struct ApiProfile with 21 elements"},
      {"[]", "invalid length 0, expected struct ApiProfile with 21 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_both<ApiProfile>(c.text), c.error);
  }
  std::string too_long = R"(["p1","Main","B","K","M",true,null,3,false,null,false,0,null,false,0,null,0.0,false,[],null,null,1])";
  EXPECT_EQ(testing::read_value<ApiProfile>(too_long).error().message,
            "invalid length 22, expected fewer elements in array");
  EXPECT_FALSE(testing::read_text<ApiProfile>(too_long));
}

TEST(ApiProfile, ErrorsNameTheKeyOrTheValue) {
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {R"({"id": "p1", "name": "Main", "base_url": "B", "api_key": "K", "model": "M", "enabled": true})",
       "missing field `priority`"},
      {R"({"name": "Main", "base_url": "B", "api_key": "K", "enabled": true, "priority": 0})", "missing field `id`"},
      {"{}", "missing field `id`"},
      {minimal_setting("priority", "-1"), "invalid value: integer `-1`, expected u32"},
      {minimal_setting("priority", "4294967296"), "invalid value: integer `4294967296`, expected u32"},
      {minimal_setting("priority", "1.5"), "invalid type: floating point `1.5`, expected u32"},
      {minimal_setting("enabled", "\"true\""), "invalid type: string \"true\", expected a boolean"},
      {minimal_setting("model", nullptr), "missing field `model`"},
      {minimal_with(R"("max_cost_per_turn_usd": null)"), "invalid type: null, expected f64"},
      {minimal_with(R"("effort": "High")"), "unknown variant `High`, expected one of `low`, `medium`, `high`"},
      {minimal_with(R"("routing_tags": null)"), "invalid type: null, expected a sequence"},
      {minimal_setting("api_key", "null"), "invalid type: null, expected a string"},
      {minimal_with(R"("plan": {"window_hours": 5000000000})"), "invalid value: integer `5000000000`, expected u32"},
      {minimal_with(R"("plan": {"sync": {"interval_secs": -1}})"), "invalid value: integer `-1`, expected u64"},
      {minimal_with(R"("plan": "p")"), "invalid type: string \"p\", expected struct PlanQuota"},
      {minimal_with(R"("plan": {"sync": 1})"), "invalid type: integer `1`, expected struct PlanQuotaSync"},
      {minimal_with(R"("plan": {"multiplier": null})"), "invalid type: null, expected f64"},
      {"null", "invalid type: null, expected struct ApiProfile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_both<ApiProfile>(c.text), c.error);
  }
}

TEST(ApiProfile, WordsShortArraysAndANonFiniteCostAtTheirEdges) {
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {minimal_with(R"("effort": "Medium")"), "unknown variant `Medium`, expected one of `low`, `medium`, `high`"},
      {minimal_with(R"("effort": "")"), "unknown variant ``, expected one of `low`, `medium`, `high`"},
      {R"({"id": "p1", "name": "Main", "base_url": "B", "api_key": "K", "enabled": true})", "missing field `model`"},
      {R"(["p1", "Main", "B", "K", "M"])", "invalid length 5, expected struct ApiProfile with 21 elements"},
      {R"(["p1", "Main", "B", "K", "M", true, null])", "invalid length 7, expected struct ApiProfile with 21 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_both<ApiProfile>(c.text), c.error);
  }
  EXPECT_EQ(error_both<ApiSwitchMode>(R"("auto")"), "unknown variant `auto`, expected `Auto` or `Manual`");
  EXPECT_EQ(read_both<ApiSwitchMode>(R"({"Manual": null})"), ApiSwitchMode::Manual);
  EXPECT_EQ(record::to_text_compact(ApiSwitchMode::Manual), R"("Manual")");
  EXPECT_EQ(read_both<Effort>(R"({"medium": null})"), Effort::Medium);
  EXPECT_EQ(read_both<ApiProfile>(minimal_with(R"("effort": null)")).effort, std::nullopt);
  EXPECT_EQ(read_both<PlanQuota>("[]"), PlanQuota{});
  // A quota without a sync source is written with `sync` as null, as the configuration files
  // written so far hold it (they must come back byte for byte).
  EXPECT_EQ(record::to_text_compact(read_both<PlanQuota>(R"({"enabled": true})")),
            R"({"enabled":true,"limit_tokens":0,"used_tokens":0,"window_hours":0,"window_started_at":0,)"
            R"("multiplier":1.0,"sync":null})");
  EXPECT_EQ(record::to_json(read_both<ApiProvider>(R"({"id": "x"})")).size(), 4u);

  // A cost that is no number is written as null, which the reader then refuses.
  ApiProfile odd = minimal_profile();
  odd.max_cost_per_turn_usd = std::numeric_limits<double>::quiet_NaN();
  const std::string written = record::to_text_compact(odd);
  EXPECT_NE(written.find(R"("max_cost_per_turn_usd":null)"), std::string::npos) << written;
  EXPECT_EQ(error_both<ApiProfile>(written), "invalid type: null, expected f64");
  EXPECT_TRUE(record::to_json(odd)["max_cost_per_turn_usd"].is_null());
}

TEST(ApiProfile, AKeyGivenTwiceFailsOnTheTextRoadEvenAfterNull) {
  const std::string text = minimal_with(R"("plan": null, "plan": {})");
  auto from_text = testing::read_text<ApiProfile>(text);
  ASSERT_FALSE(from_text);
  EXPECT_EQ(from_text.error().message.rfind("duplicate field `plan` at line 1 column ", 0), 0u)
      << from_text.error().message;
  auto from_value = testing::read_value<ApiProfile>(text);  // parsed first: the last value stands
  ASSERT_TRUE(from_value) << from_value.error().message;
  EXPECT_EQ(from_value->plan, std::optional<PlanQuota>(PlanQuota{}));
}

TEST(ApiProfile, WriterLeavesOutAbsentOptionalsAndEmptyTagsButWritesNullLimits) {
  EXPECT_EQ(record::to_text_compact(new_api_profile("", "")),
            R"({"id":"","name":"","base_url":"","api_key":"","model":"","enabled":true,"priority":0,)"
            R"("gemini_mode":false,"max_tokens_per_turn":null,"limit_enabled":false,"total_tokens_used":0,)"
            R"("token_budget":null,"budget_exceeded":false,"context_window_tokens":0,"max_cost_per_turn_usd":0.0,)"
            R"("routing_eligible":false})");
  ApiProfile full = minimal_profile();
  full.cache_enabled = true;
  full.effort = Effort::Low;
  full.routing_tags = {"中文", ""};
  full.provider_id = "prov";
  full.max_tokens_per_turn = 1;
  full.token_budget = 2;
  full.max_cost_per_turn_usd = 0.1;
  full.plan = PlanQuota{.enabled = true,
                        .limit_tokens = 1000,
                        .used_tokens = 250,
                        .window_hours = 5,
                        .window_started_at = 1700000000,
                        .multiplier = 1.5,
                        .sync = PlanQuotaSync{.enabled = true, .url = "https://q", .interval_secs = 60, .last_synced_at = 9}};
  expect_round_trips(full);
  expect_round_trips(minimal_profile());
  EXPECT_EQ(record::to_json(full).size(), 21u);
  const nlohmann::json value = record::to_json(full);
  EXPECT_EQ(value["plan"]["sync"]["url"], "https://q");
  EXPECT_EQ(value["effort"], "low");
}

TEST(ApiProfile, NewProfileIsEnabledWithEverythingElseEmpty) {
  const ApiProfile p = new_api_profile("x", "名字");
  EXPECT_EQ(p.id, "x");
  EXPECT_EQ(p.name, "名字");
  EXPECT_TRUE(p.enabled);
  ApiProfile expected;
  expected.id = "x";
  expected.name = "名字";
  EXPECT_EQ(p, expected);
}

}  // namespace
}  // namespace zelt::config
