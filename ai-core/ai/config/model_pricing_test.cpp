// The pricing record on both roads and through every writer: the two required prices against
// the record default's prices, integers read as floats, and the positional form.
#include "ai/config/model_pricing.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/feature_records_testing.hpp"

namespace zelt::config {
namespace {

using testing::error_both;
using testing::expect_round_trips;
using testing::read_both;

TEST(ModelPricing, ReadsPricesWithTheMultiplierDefault) {
  const ModelPricing expected{.input_per_1m = 3.0, .output_per_1m = 15.0, .cache_read_multiplier = 1.0};
  for (const char* text : {R"({"input_per_1m": 3, "output_per_1m": 15})", "[3, 15]", "[3.0, 15.0, 1.0]",
                           R"({"output_per_1m": 15, "currency": "USD", "input_per_1m": 3})"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read_both<ModelPricing>(text), expected);
  }
  EXPECT_EQ(read_both<ModelPricing>(R"({"input_per_1m": -1, "output_per_1m": 0, "cache_read_multiplier": 0.1})"),
            (ModelPricing{.input_per_1m = -1.0, .output_per_1m = 0.0, .cache_read_multiplier = 0.1}));
  // The record default is the configuration without a file, not what missing keys give.
  EXPECT_EQ(ModelPricing{}, (ModelPricing{.input_per_1m = 0.15, .output_per_1m = 0.6, .cache_read_multiplier = 1.0}));
}

TEST(ModelPricing, ErrorsNameTheMissingPriceOrTheValue) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"{}", "missing field `input_per_1m`"},
      {R"({"output_per_1m": 0.6})", "missing field `input_per_1m`"},
      {R"({"input_per_1m": 0.2})", "missing field `output_per_1m`"},
      {R"({"input_per_1m": "0.15", "output_per_1m": 0.6})", "invalid type: string \"0.15\", expected f64"},
      {R"({"input_per_1m": 1, "output_per_1m": null})", "invalid type: null, expected f64"},
      {"[3]", "invalid length 1, expected struct ModelPricing with 3 elements"},
      {"null", "invalid type: null, expected struct ModelPricing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_both<ModelPricing>(c.text), c.error);
  }
}

TEST(ModelPricing, WritesFloatsAndRoundTrips) {
  const ModelPricing p = read_both<ModelPricing>(R"({"input_per_1m": 2, "output_per_1m": 8})");
  EXPECT_EQ(record::to_text_compact(p), R"({"input_per_1m":2.0,"output_per_1m":8.0,"cache_read_multiplier":1.0})");
  EXPECT_EQ(record::to_text_compact(ModelPricing{}),
            R"({"input_per_1m":0.15,"output_per_1m":0.6,"cache_read_multiplier":1.0})");
  expect_round_trips(p);
  expect_round_trips(ModelPricing{.input_per_1m = 1e-7, .output_per_1m = 123456.789, .cache_read_multiplier = 0.25});
}

}  // namespace
}  // namespace zelt::config
