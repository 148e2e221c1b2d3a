// The token limits on both roads and through every writer: a missing or null limit is absent
// (not the record default's limit), 0 is a limit, `enforce` is required, and the positional form
// needs all four elements.
#include "ai/config/token_limits.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/feature_records_testing.hpp"

namespace zelt::config {
namespace {

using testing::error_both;
using testing::expect_round_trips;
using testing::read_both;

constexpr TokenLimits kNoLimits{.session_limit = std::nullopt,
                                .daily_limit = std::nullopt,
                                .monthly_limit = std::nullopt,
                                .enforce = false};

TEST(TokenLimits, MissingAndNullLimitsAreAbsentAndZeroIsALimit) {
  for (const char* text : {R"({"enforce": false})", "[null, null, null, false]",
                           R"({"session_limit": null, "enforce": false, "currency": 1})"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read_both<TokenLimits>(text), kNoLimits);
  }
  EXPECT_EQ(read_both<TokenLimits>(R"({"session_limit": null, "daily_limit": 0, "enforce": true})"),
            (TokenLimits{.session_limit = std::nullopt, .daily_limit = 0, .monthly_limit = std::nullopt, .enforce = true}));
  EXPECT_EQ(read_both<TokenLimits>("[100000, 500000, 2000000, true]"), TokenLimits{});
  EXPECT_EQ(read_both<TokenLimits>(R"({"session_limit": 4294967295, "enforce": true})").session_limit,
            std::optional<std::uint32_t>(4294967295u));
  // The record default (no file at all) carries limits.
  EXPECT_EQ(TokenLimits{}.session_limit, std::optional<std::uint32_t>(100000));
  EXPECT_EQ(TokenLimits{}.monthly_limit, std::optional<std::uint32_t>(2000000));
}

TEST(TokenLimits, ErrorsNameEnforceOrTheValue) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"{}", "missing field `enforce`"},
      {R"({"session_limit": 1000})", "missing field `enforce`"},
      {R"({"daily_limit": 5000000000, "enforce": true})", "invalid value: integer `5000000000`, expected u32"},
      {R"({"daily_limit": -1, "enforce": true})", "invalid value: integer `-1`, expected u32"},
      {R"({"monthly_limit": 2000000.0, "enforce": true})", "invalid type: floating point `2000000.0`, expected u32"},
      {R"({"enforce": "yes"})", "invalid type: string \"yes\", expected a boolean"},
      {"[1000, 5000, 20000]", "invalid length 3, expected struct TokenLimits with 4 elements"},
      {"[]", "invalid length 0, expected struct TokenLimits with 4 elements"},
      {"null", "invalid type: null, expected struct TokenLimits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_both<TokenLimits>(c.text), c.error);
  }
}

TEST(TokenLimits, WritesAbsentLimitsAsNullAndRoundTrips) {
  EXPECT_EQ(record::to_text_compact(kNoLimits),
            R"({"session_limit":null,"daily_limit":null,"monthly_limit":null,"enforce":false})");
  EXPECT_EQ(record::to_text_compact(TokenLimits{}),
            R"({"session_limit":100000,"daily_limit":500000,"monthly_limit":2000000,"enforce":true})");
  expect_round_trips(kNoLimits);
  expect_round_trips(TokenLimits{});
  expect_round_trips(TokenLimits{.session_limit = 0, .daily_limit = std::nullopt, .monthly_limit = 4294967295u, .enforce = true});
}

}  // namespace
}  // namespace zelt::config
