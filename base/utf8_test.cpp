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

TEST(TrimUnicodeSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  const struct { const char* text; const char* trimmed; } cases[] = {
      {"", ""},
      {" \t\n\r\v\f", ""},
      {"plain", "plain"},
      {"  two words \n", "two words"},
      {"\u3000全角空格\u3000", "全角空格"},
      {"\u00A0\u2028x\u2029\u205F\u0085", "x"},
      {"中", "中"},
      {" 中 文 ", "中 文"},
      {"a\u200Bb", "a\u200Bb"},         // a zero-width space is not white space
      {"\u200B", "\u200B"},
      {"\U0001F600 \U0001F600", "\U0001F600 \U0001F600"},
      {"x\u1680", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(trim_unicode_space(c.text), c.trimmed);
  }
}

}  // namespace
}  // namespace zelt::base
