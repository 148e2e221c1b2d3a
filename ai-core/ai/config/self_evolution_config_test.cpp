// The self-evolution settings and their gate: every key of a present record required (the gate's
// L2 keys excepted), the record default of a configuration without the section, and the level words.
#include "ai/config/self_evolution_config.hpp"

#include <string>

#include <gtest/gtest.h>

#include "ai/config/feature_records_testing.hpp"

namespace zelt::config {
namespace {

using testing::error_both;
using testing::expect_round_trips;
using testing::read_both;

TEST(SelfEvolutionConfig, RecordDefaultIsWrittenWholeAndReadsBack) {
  const SelfEvolutionConfig d;
  EXPECT_FALSE(d.enabled);
  EXPECT_TRUE(d.auto_promote_config);
  EXPECT_FALSE(d.auto_promote_soul);
  EXPECT_EQ(d.gate, (GateConfig{GateLevel::L1, 120, 50, 1, 2, 0, false}));
  const std::string compact = record::to_text_compact(d);
  EXPECT_EQ(compact,
            R"({"enabled":false,"auto_promote_config":true,"auto_promote_soul":false,"gate":{"level":"l1",)"
            R"("timeout_secs":120,"keep_snapshots":50,"l2_samples":1,"l2_score_epsilon_bps":2,"l2_token_budget":0,)"
            R"("require_l2_for_soul":false}})");
  EXPECT_EQ(read_both<SelfEvolutionConfig>(compact), d);
  expect_round_trips(d);
  expect_round_trips(SelfEvolutionConfig{true, false, true,
                                         GateConfig{GateLevel::L2, 18446744073709551615ull, 0, 4294967295u, 0, 9, true}});
}

TEST(SelfEvolutionConfig, GateTakesItsL2DefaultsInBothForms) {
  const GateConfig expected{GateLevel::L2, 600, 5, 1, 2, 0, false};
  EXPECT_EQ(read_both<GateConfig>(R"({"level": "l2", "timeout_secs": 600, "keep_snapshots": 5})"), expected);
  EXPECT_EQ(read_both<GateConfig>(R"(["l2", 600, 5])"), expected);
  EXPECT_EQ(read_both<GateConfig>(R"(["l0", 60, 3])"), (GateConfig{GateLevel::L0, 60, 3, 1, 2, 0, false}));
  EXPECT_EQ(read_both<GateConfig>(R"({"level": {"l0": null}, "timeout_secs": 1, "keep_snapshots": 1, "l2_samples": 3})").level,
            GateLevel::L0);
  EXPECT_EQ(read_both<SelfEvolutionConfig>(R"([true, false, false, ["l1", 30, 2, 4]])"),
            (SelfEvolutionConfig{true, false, false, GateConfig{GateLevel::L1, 30, 2, 4, 2, 0, false}}));
}

TEST(SelfEvolutionConfig, MissingKeysFailInDeclarationOrder) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"{}", "missing field `enabled`"},
      {R"({"auto_promote_soul": true, "gate": {"level": "l0", "timeout_secs": 1, "keep_snapshots": 1}})",
       "missing field `enabled`"},
      {R"({"enabled": true, "auto_promote_soul": false})", "missing field `auto_promote_config`"},
      {R"({"enabled": true, "auto_promote_config": false, "auto_promote_soul": false})", "missing field `gate`"},
      {R"({"enabled": true, "auto_promote_config": false, "auto_promote_soul": false, "gate": {}})",
       "missing field `level`"},
      {R"({"enabled": true, "auto_promote_config": false, "auto_promote_soul": false, "gate": null})",
       "invalid type: null, expected struct GateConfig"},
      {R"([true, true, false])", "invalid length 3, expected struct SelfEvolutionConfig with 4 elements"},
      {"null", "invalid type: null, expected struct SelfEvolutionConfig"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_both<SelfEvolutionConfig>(c.text), c.error);
  }
}

TEST(SelfEvolutionConfig, GateErrors) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"level": "l2", "timeout_secs": 600})", "missing field `keep_snapshots`"},
      {R"({"level": "l2", "keep_snapshots": 600})", "missing field `timeout_secs`"},
      {R"(["l1", 600])", "invalid length 2, expected struct GateConfig with 7 elements"},
      {"[]", "invalid length 0, expected struct GateConfig with 7 elements"},
      {R"({"level": "L2", "timeout_secs": 1, "keep_snapshots": 1})", "unknown variant `L2`, expected one of `l0`, `l1`, `l2`"},
      {R"({"level": "l0", "timeout_secs": -1, "keep_snapshots": 1})", "invalid value: integer `-1`, expected u64"},
      {R"({"level": "l0", "timeout_secs": 1, "keep_snapshots": -1})", "invalid value: integer `-1`, expected usize"},
      {R"({"level": "l0", "timeout_secs": 1, "keep_snapshots": 1, "l2_samples": 4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"level": "l0", "timeout_secs": 1, "keep_snapshots": 1, "l2_score_epsilon_bps": -2})",
       "invalid value: integer `-2`, expected u32"},
      {R"({"level": "l0", "timeout_secs": 1, "keep_snapshots": 1, "l2_token_budget": 1.0})",
       "invalid type: floating point `1.0`, expected u64"},
      {R"({"level": "l0", "timeout_secs": 1, "keep_snapshots": 1, "require_l2_for_soul": 1})",
       "invalid type: integer `1`, expected a boolean"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_both<GateConfig>(c.text), c.error);
  }
}

}  // namespace
}  // namespace zelt::config
