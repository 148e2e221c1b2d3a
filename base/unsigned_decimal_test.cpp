#include "base/unsigned_decimal.hpp"

#include <cmath>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace zelt::base {
namespace {

TEST(SignedDecimalText, ReadsASignAndDigitsWithinSixtyFourBits) {
  const struct {
    const char* text;
    std::optional<std::int64_t> value;
  } cases[] = {{"0", 0},
               {"+12", 12},
               {"-5", -5},
               {"9223372036854775807", INT64_MAX},
               {"-9223372036854775808", INT64_MIN},
               {"9223372036854775808", std::nullopt},
               {"-9223372036854775809", std::nullopt},
               {"", std::nullopt},
               {"-", std::nullopt},
               {"+-1", std::nullopt},
               {" 1", std::nullopt},
               {"12x", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_signed_decimal(c.text), c.value);
  }
}

TEST(UnsignedDecimalText, ReadsDigitsWithAnOptionalPlusAndNamesEachRefusal) {
  constexpr std::uint64_t kU32 = 4294967295u;
  const struct {
    const char* text;
    std::uint64_t max;
    const char* shown;
  } cases[] = {
      {"7", kU32, "7"},
      {"+7", kU32, "7"},
      {"007", kU32, "7"},
      {"4294967295", kU32, "4294967295"},
      {"4294967296", kU32, "number too large to fit in target type"},
      {"18446744073709551615", UINT64_MAX, "18446744073709551615"},
      {"18446744073709551616", UINT64_MAX, "number too large to fit in target type"},
      {"", kU32, "cannot parse integer from empty string"},
      {"+", kU32, "invalid digit found in string"},
      {"++1", kU32, "invalid digit found in string"},
      {"-1", kU32, "invalid digit found in string"},
      {" 1", kU32, "invalid digit found in string"},
      {"1 ", kU32, "invalid digit found in string"},
      {"1x", kU32, "invalid digit found in string"},
      // A long run of digits is still a digit refusal when a later character is not one.
      {"99999999999999999999x", kU32, "invalid digit found in string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = read_unsigned_decimal(c.text, c.max);
    EXPECT_EQ(read ? std::to_string(*read) : std::string(read.error()), c.shown);
  }
  EXPECT_EQ(parse_unsigned_decimal("+12"), 12u);
  EXPECT_EQ(parse_unsigned_decimal("+"), std::nullopt);
}

TEST(UnsignedDecimalText, ReadsFloatsAndNamesEachRefusal) {
  const struct {
    const char* text;
    double value;
    const char* refusal;
  } cases[] = {
      {"1.5", 1.5, nullptr},
      {"+1.5", 1.5, nullptr},
      {"-1", -1.0, nullptr},
      {".5", 0.5, nullptr},
      {"5.", 5.0, nullptr},
      {"2e3", 2000.0, nullptr},
      {"1e400", INFINITY, nullptr},
      {"-1e400", -INFINITY, nullptr},
      {"1e-400", 0.0, nullptr},
      {"0.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001",
       0.0, nullptr},
      {"inf", INFINITY, nullptr},
      {"-Infinity", -INFINITY, nullptr},
      {"", 0, "cannot parse float from empty string"},
      {"abc", 0, "invalid float literal"},
      {"+", 0, "invalid float literal"},
      {"+-1", 0, "invalid float literal"},
      {" 1", 0, "invalid float literal"},
      {"1 ", 0, "invalid float literal"},
      {"1e", 0, "invalid float literal"},
      {".", 0, "invalid float literal"},
      {"0x10", 0, "invalid float literal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = read_decimal_float(c.text);
    if (c.refusal) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), c.refusal);
    } else {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(*read, c.value);
    }
  }
  const auto nan = read_decimal_float("NaN");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

}  // namespace
}  // namespace zelt::base
