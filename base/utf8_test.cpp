#include "base/utf8.hpp"
#include "base/utf8_trim_sets.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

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

TEST(DecodeUtf8At, GivesCodePointsAndMaximalIllFormedSubsequences) {
  const struct {
    const char* text;
    char32_t code_point;
    std::size_t length;
    bool valid;
  } cases[] = {
      {"A", U'A', 1, true},
      {"é", U'é', 2, true},
      {"中", U'中', 3, true},
      {"🔍", U'🔍', 4, true},
      {"\xff", U'\uFFFD', 1, false},
      {"\xc0\x80", U'\uFFFD', 1, false},      // overlong: the lead byte alone
      {"\xe4\xb8", U'\uFFFD', 2, false},      // cut short: both bytes are one subsequence
      {"\xe4\xb8" "A", U'\uFFFD', 2, false},
      {"\xed\xa0\x80", U'\uFFFD', 1, false},  // surrogate
      {"\xf4\x90\x80\x80", U'\uFFFD', 1, false},  // above U+10FFFF
      {"\x80", U'\uFFFD', 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Utf8Step step = decode_utf8_at(c.text, 0);
    EXPECT_EQ(step.code_point, c.code_point);
    EXPECT_EQ(step.length, c.length);
    EXPECT_EQ(step.valid, c.valid);
  }
}

TEST(UnicodeSpace, TrimsAndTellsBlankByTheWhiteSpaceProperty) {
  const struct {
    std::string text;
    std::string trimmed, start, end;
    bool blank;
  } cases[] = {
      {"", "", "", "", true},
      {" \t\r\n", "", "", "", true},
      {"\u3000", "", "", "", true},  // ideographic space: an address of it alone is blank
      {"\u00a0x\u2028", "x", "x\u2028", "\u00a0x", false},
      {"\u3000https://a\u3000", "https://a", "https://a\u3000", "\u3000https://a", false},
      {" a b ", "a b", "a b ", " a b", false},
      {"\u200b", "\u200b", "\u200b", "\u200b", false},  // zero width space is no white space
      {" \xff ", "\xff", "\xff ", " \xff", false},      // a stray byte is content
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(trim_unicode_space(c.text), c.trimmed);
    EXPECT_EQ(trim_unicode_space_start(c.text), c.start);
    EXPECT_EQ(trim_unicode_space_end(c.text), c.end);
    EXPECT_EQ(is_unicode_blank(c.text), c.blank);
    EXPECT_EQ(trimmed_unless_blank(c.text), c.blank ? std::nullopt : std::optional<std::string>(c.trimmed));
  }
}

TEST(TrimSets, EachSetHoldsItsMarksAndWhiteSpaceAndNothingElse) {
  // One row per character of each set, then white space, then characters of neither.
  const struct {
    char32_t c;
    bool quote, punct;
  } cases[] = {
      {U'`', true, false},   {U'"', true, false},   {U'\'', true, false}, {U'“', true, false},
      {U'”', true, false},   {U'‘', true, false},   {U'’', true, false},   {U'《', true, false},
      {U'》', true, false},  {U'(', true, false},   {U')', true, false},   {U'（', true, false},
      {U'）', true, false},  {U'[', true, false},   {U']', true, false},   {U'【', true, false},
      {U'】', true, false},  {U'，', false, true},  {U'。', false, true},  {U'；', false, true},
      {U'！', false, true},  {U'？', false, true},  {U'、', false, true},  {U',', false, true},
      {U'.', false, true},   {U'!', false, true},   {U'?', false, true},   {U';', false, true},
      {U':', false, true},   {U'：', false, true},  {U' ', true, true},    {U'\t', true, true},
      {U'\n', true, true},   {0x3000, true, true},  {0x00A0, true, true},  {0x2028, true, true},
      {U'a', false, false},  {U'中', false, false}, {U'-', false, false},  {U'{', false, false},
      {U'「', false, false}, {U'…', false, false},  {0x200B, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c.c));
    EXPECT_EQ(is_quote_or_space(c.c), c.quote);
    EXPECT_EQ(is_punct_or_space(c.c), c.punct);
  }
  EXPECT_EQ(kQuoteMarkChars.size(), 17u);
  EXPECT_EQ(kTrimPunctuationChars.size(), 13u);
}

TEST(CountCodePoints, CountsEachIllFormedSubsequenceOnce) {
  EXPECT_EQ(count_code_points(""), 0u);
  EXPECT_EQ(count_code_points("a中🔍"), 3u);
  EXPECT_EQ(count_code_points("a\xe4\xb8" "b\xff"), 4u);
}

}  // namespace
}  // namespace zelt::base
