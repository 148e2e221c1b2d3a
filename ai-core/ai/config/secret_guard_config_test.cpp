// The secret guard settings on both roads and through every writer: the defaults, 0 as a value,
// and the "usize" and "u64" expectations.
#include "ai/config/secret_guard_config.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/feature_records_testing.hpp"

namespace zelt::config {
namespace {

using testing::error_both;
using testing::expect_round_trips;
using testing::read_both;

TEST(SecretGuardConfig, EmptyFormsGiveTheDefaultsAndZeroIsKept) {
  for (const char* text : {"{}", "[]", R"({"Enabled": false})"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read_both<SecretGuardConfig>(text),
              (SecretGuardConfig{.enabled = true, .register_on_detect = true, .min_mask_len = 5, .stale_detected_days = 30}));
  }
  EXPECT_EQ(read_both<SecretGuardConfig>(R"({"stale_detected_days": 0, "min_mask_len": 0})"),
            (SecretGuardConfig{.min_mask_len = 0, .stale_detected_days = 0}));
  EXPECT_EQ(read_both<SecretGuardConfig>("[false, false, 18446744073709551615]"),
            (SecretGuardConfig{.enabled = false, .register_on_detect = false, .min_mask_len = 18446744073709551615ull}));
}

TEST(SecretGuardConfig, ErrorsNameTheExpectation) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"min_mask_len": -1})", "invalid value: integer `-1`, expected usize"},
      {R"({"min_mask_len": 5.0})", "invalid type: floating point `5.0`, expected usize"},
      {R"({"stale_detected_days": 7.5})", "invalid type: floating point `7.5`, expected u64"},
      {R"({"enabled": null})", "invalid type: null, expected a boolean"},
      {"[true, true, 5, 30, 1]", "invalid length 5, expected fewer elements in array"},
      {"1", "invalid type: integer `1`, expected struct SecretGuardConfig"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (std::string(c.text).front() == '[') {
      EXPECT_EQ(testing::read_value<SecretGuardConfig>(c.text).error().message, c.error);
      EXPECT_FALSE(testing::read_text<SecretGuardConfig>(c.text));
    } else {
      EXPECT_EQ(error_both<SecretGuardConfig>(c.text), c.error);
    }
  }
}

TEST(SecretGuardConfig, WritesAllFourKeysAndRoundTrips) {
  EXPECT_EQ(record::to_text_compact(SecretGuardConfig{}),
            R"({"enabled":true,"register_on_detect":true,"min_mask_len":5,"stale_detected_days":30})");
  expect_round_trips(SecretGuardConfig{.enabled = false, .register_on_detect = false, .min_mask_len = 1, .stale_detected_days = 0});
}

}  // namespace
}  // namespace zelt::config
