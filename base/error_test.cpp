#include "base/error.hpp"

#include <gtest/gtest.h>

namespace zelt {
namespace {

Result<int> parse_positive(int v) {
  if (v <= 0) return std::unexpected(Error::format("not positive: {}", v));
  return v;
}

Result<int> doubled(int v) {
  int x = ZELT_TRY(parse_positive(v));
  return x * 2;
}

Result<void> check(int v) {
  ZELT_TRY(parse_positive(v));
  return {};
}

TEST(ErrorTest, TryPropagatesErrorsAndYieldsValues) {
  EXPECT_EQ(doubled(4).value(), 8);
  EXPECT_EQ(doubled(-1).error().message, "not positive: -1");
  EXPECT_TRUE(check(1).has_value());
  EXPECT_EQ(check(0).error().message, "not positive: 0");
}

}  // namespace
}  // namespace zelt
