#include "base/utf8.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zelt::base {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(SplitUnicodeSpace, WordsBetweenRunsOfAnyWhiteSpace) {
  EXPECT_THAT(split_unicode_space("  python\ttests/unit_x.py \n"), ElementsAre("python", "tests/unit_x.py"));
  // U+3000 (ideographic space) and U+00A0 separate words too; other letters do not.
  EXPECT_THAT(split_unicode_space("运行\u3000测试\u00a0a"), ElementsAre("运行", "测试", "a"));
  EXPECT_THAT(split_unicode_space(" \u2003 "), IsEmpty());
  EXPECT_THAT(split_unicode_space(""), IsEmpty());
}

}  // namespace
}  // namespace zelt::base
