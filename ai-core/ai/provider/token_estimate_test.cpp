#include "ai/provider/token_estimate.hpp"

#include <string>

#include <gtest/gtest.h>

namespace zelt::provider {
namespace {

TEST(TextTokenEstimateTest, CjkCountsTwiceAndTheSumIsScaled) {
  const struct {
    std::string text;
    std::uint64_t tokens;
  } cases[] = {
      {"", 0},
      {"a", 1},
      {"abcdefg", 2},                // v = 2: ceil(66 / 40)
      {"你好", 4},                   // v = 4: ceil(132 / 40)
      {"hello 世界！", 7},           // others 6 → 2, CJK 3 (！ is full-width) → 6; v = 8
      {"\xEF\xBC\xA1", 2},           // U+FF21 is in the full-width block
      {std::string(350, 'a'), 83},  // v = 100
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(estimate_text_tokens(c.text), c.tokens);
  }
}

// The estimate as it was first written: each code point decoded on its own from its first byte's
// length, without checks, and classified.
std::uint64_t estimate_code_point_by_code_point(std::string_view text) {
  if (text.empty()) return 0;
  std::uint64_t cjk = 0, others = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    char32_t cp;
    std::size_t n;
    if (b < 0x80) {
      cp = b;
      n = 1;
    } else if (b < 0xE0) {
      cp = b & 0x1F;
      n = 2;
    } else if (b < 0xF0) {
      cp = b & 0x0F;
      n = 3;
    } else {
      cp = b & 0x07;
      n = 4;
    }
    for (std::size_t k = 1; k < n && i + k < text.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    const bool is_cjk = (cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                        (cp >= 0xFF00 && cp <= 0xFFEF);
    ++(is_cjk ? cjk : others);
    i += n;
  }
  const std::uint64_t v = (2 * others + 6) / 7 + 2 * cjk;
  return (33 * v + 39) / 40;
}

TEST(TextTokenEstimateTest, SameCountsAsDecodingEachCodePoint) {
  // Mixed texts, and bytes that are not UTF-8: a first byte takes the bytes after it whatever
  // they are, and a text cut short counts what it holds.
  const std::string pieces[] = {
      "你好，世界。",
      "Summarise the \"open\" issues.\n",
      "全角ＡＢＣ＋ｶﾀｶﾅ",           // U+FF00..U+FFEF
      "⺀⻳ 々〆 ー 豈",               // the edges U+2E80, U+3005, U+30FC, U+F900
      "\xe2\xba\x7f \xe2\xb9\xbf",    // just below U+2E80, read without checks
      "é ñ ü ß ∑ ≈ 🙈🔍",
      "\xe4" "AB \xe9" "\xc0\x80 \x80\xbf \xff\xfe \xf8\x88\x80\x80",
      "\xf0\x82\xba\x80",             // an overlong form of U+2E80
      "abc\xe4\xb8",                  // cut short
      "\xe5",
      "\xf0\x9f\x99",
  };
  // Lengths of plain text around each piece, so that it falls at each offset of a word.
  for (const std::string& piece : pieces)
    for (std::size_t before = 0; before <= 16; ++before)
      for (const char* after : {"", "xyz", "中文", "abcdefghijklmnop"}) {
        const std::string text = std::string(before, 'a') + piece + after;
        SCOPED_TRACE(::testing::PrintToString(text));
        EXPECT_EQ(estimate_text_tokens(text), estimate_code_point_by_code_point(text));
      }
  std::string all;
  for (const std::string& piece : pieces) all += piece;
  EXPECT_EQ(estimate_text_tokens(all), estimate_code_point_by_code_point(all));
}

}  // namespace
}  // namespace zelt::provider
