#include <gtest/gtest.h>

#include "base/utf8.hpp"

namespace zelt::base {
namespace {

TEST(UnicodeLower, FullCaseMappingWithoutLocale) {
  const struct {
    const char* text;
    const char* lower;
  } cases[] = {
      {"Pipe To SHELL", "pipe to shell"},
      {"ÄÖÜ ÉCOLE", "äöü école"},
      {"ΟΔΟΣ", "οδος"},           // a final sigma becomes "ς"
      {"İ", "i\xCC\x87"},          // dotted capital I: two code points, not a Turkish "i"
      {"CURL.EXE", "curl.exe"},
      {"已授权 ABC", "已授权 abc"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(to_unicode_lower(c.text), c.lower);
  }
}

TEST(UnicodeLower, IllFormedBytesBecomeReplacementCharacters) {
  EXPECT_EQ(to_unicode_lower("A\xFF" "B"), "a\xEF\xBF\xBD" "b");
}

TEST(UnicodeWhiteSpace, AgreesWithTrim) {
  for (char32_t c : {U' ', U'\t', U'\n', U'\u00A0', U'\u3000', U'\u2028'}) EXPECT_TRUE(is_unicode_white_space(c));
  for (char32_t c : {U'a', U'_', U'\u200B', U'\uFEFF'}) EXPECT_FALSE(is_unicode_white_space(c));
}

}  // namespace
}  // namespace zelt::base
