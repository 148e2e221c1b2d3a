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

// `text` with every byte as \xHH, for the trace of a failed case.
std::string hex_bytes(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

// Well-formedness by its definition, apart from the checker: each sequence, read by its first
// byte's length, is whole, is the shortest form of its code point, and that code point is a
// scalar value (no surrogate, nothing above U+10FFFF).
bool well_formed_by_round_trip(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const LenientUtf8Step step = lenient_utf8_step_at(text, i);
    if (step.length > text.size() - i) return false;
    const char32_t cp = step.code_point;
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    std::string encoded;
    append_utf8(encoded, cp);
    if (encoded != text.substr(i, step.length)) return false;
    i += step.length;
  }
  return true;
}

// Bytes at the edges of the UTF-8 ranges.
constexpr unsigned char kEdgeBytes[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                        0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEE,
                                        0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};

// Calls `visit` with every text of one to four of the edge bytes.
template <typename Visit>
void for_each_short_text_of_edge_bytes(Visit&& visit) {
  std::string text;
  const auto extend = [&](auto& self, std::size_t length) -> void {
    if (!text.empty()) visit(std::string_view(text));
    if (length == 4) return;
    for (const unsigned char b : kEdgeBytes) {
      text.push_back(static_cast<char>(b));
      self(self, length + 1);
      text.pop_back();
    }
  };
  extend(extend, 0);
}

TEST(IsValidUtf8, AgreesWithTheDefinitionAfterAnyWellFormedPrefix) {
  // The prefixes put the bytes under test on both sides of the checker's word and four-byte
  // steps; the suffix makes the text long enough for its fast path.
  const std::string prefixes[] = {"", "abc", "é中", "🔍abcd"};
  const std::string suffixes[] = {"", "abcdefgh"};
  std::size_t invalid = 0, failures = 0;  // only the first few failures are shown
  std::string text;
  for_each_short_text_of_edge_bytes([&](std::string_view piece) {
    const bool expected = well_formed_by_round_trip(piece);
    invalid += !expected;
    bool malformed = false;
    decode_utf8_lossy(piece, &malformed);
    if (malformed == expected && ++failures <= 10) ADD_FAILURE() << "lossy decoding of " << hex_bytes(piece);
    for (const std::string& prefix : prefixes)
      for (const std::string& suffix : suffixes) {
        text.assign(prefix).append(piece).append(suffix);
        // A suffix can complete a piece cut short; the definition judges the whole text then.
        const bool whole = expected || (!suffix.empty() && well_formed_by_round_trip(text));
        if (is_valid_utf8(text) != whole && ++failures <= 10)
          ADD_FAILURE() << hex_bytes(text) << " expected " << whole;
      }
  });
  EXPECT_EQ(failures, 0u);
  EXPECT_GT(invalid, 200000u);  // the alphabet reaches the ill-formed cases
}

TEST(IsValidUtf8, FindsTheIllFormedSequenceAtEachOffsetOfTheFirstWords) {
  const struct {
    const char* bytes;
    bool valid;
  } pieces[] = {
      {"\x7f", true},
      {"é", true},
      {"中", true},
      {"🔍", true},
      {"\xe0\xa0\x80", true},      // U+0800, the first of three bytes
      {"\xed\x9f\xbf", true},      // U+D7FF, below the surrogates
      {"\xee\x80\x80", true},      // U+E000, above them
      {"\xf0\x90\x80\x80", true},  // U+10000
      {"\xf4\x8f\xbf\xbf", true},  // U+10FFFF
      {"\x80", false},
      {"\xbf", false},
      {"\xc0\x80", false},          // overlong
      {"\xc1\xbf", false},          // overlong
      {"\xe0\x9f\xbf", false},      // overlong
      {"\xf0\x8f\xbf\xbf", false},  // overlong
      {"\xed\xa0\x80", false},      // surrogate
      {"\xed\xbf\xbf", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xf5\x80\x80\x80", false},
      {"\xff", false},
      {"\xe4\xb8", false},          // cut short
      {"\xf0\x9f\x94", false},      // cut short
      {"\xc3", false},              // cut short
      {"\xe4\xb8\xe4\xb8\xad", false},
  };
  for (const auto& piece : pieces)
    for (std::size_t offset = 0; offset <= 16; ++offset)
      for (const char* tail : {"", "z", "zzzzzzzzzzzzzzzz", "文"}) {
        const std::string text = std::string(offset, 'a') + piece.bytes + tail;
        SCOPED_TRACE(hex_bytes(text));
        EXPECT_EQ(is_valid_utf8(text), piece.valid);
      }
}

TEST(AsciiRunLength, StopsAtTheFirstByteFromEightyOn) {
  for (std::size_t length = 0; length <= 20; ++length)
    for (std::size_t from = 0; from <= length; ++from)
      for (const char* after : {"", "\x80", "\xff" "a", "中"}) {
        const std::string text = std::string(length, '\x7f') + after;
        SCOPED_TRACE(hex_bytes(text));
        EXPECT_EQ(ascii_run_length(text, from), length - from);
      }
}

TEST(CountCodePoints, CountsEachIllFormedSubsequenceOnce) {
  EXPECT_EQ(count_code_points(""), 0u);
  EXPECT_EQ(count_code_points("a中🔍"), 3u);
  EXPECT_EQ(count_code_points("a\xe4\xb8" "b\xff"), 4u);
}

}  // namespace
}  // namespace zelt::base
