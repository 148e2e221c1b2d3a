#include "base/text_truncate.hpp"

#include <string>

#include <gtest/gtest.h>

namespace zelt::base {
namespace {

TEST(TruncateWithMarker, MarkerIsFifteenCharactersAndNineteenBytes) {
  EXPECT_EQ(kTruncationMarker, "\n…(truncated)…\n");
  EXPECT_EQ(kTruncationMarker.size(), 19u);
  EXPECT_EQ(count_chars(kTruncationMarker), 15u);
}

TEST(TruncateWithMarker, CutsByCharactersAndMarksTheCut) {
  const struct {
    const char* text;
    std::size_t limit;
    const char* expected;
  } cases[] = {
      {"", 0, ""},
      {"", 5, ""},
      {"abc", 3, "abc"},                            // exactly the limit: unchanged, no marker
      {"abcd", 3, "abc\n…(truncated)…\n"},          // one more: cut
      {"abc", 0, "\n…(truncated)…\n"},              // limit 0: the marker alone
      {"一二三四五", 3, "一二三\n…(truncated)…\n"},  // three whole characters, nine bytes
      {"一二三四五", 5, "一二三四五"},
      {"a😀b", 2, "a😀\n…(truncated)…\n"},          // a four-byte character stays whole
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.text << " / " << c.limit);
    EXPECT_EQ(truncate_with_marker(c.text, c.limit), c.expected);
  }
}

TEST(TruncateWithMarker, CutTextIsFifteenCharactersLongerThanTheLimit) {
  std::string long_text;
  for (int i = 0; i < 100; ++i) long_text += "字a";
  for (std::size_t limit : {0u, 1u, 7u, 199u}) {
    SCOPED_TRACE(limit);
    EXPECT_EQ(count_chars(truncate_with_marker(long_text, limit)), limit + 15);
  }
}

TEST(TruncateWithMarker, TextThatFitsIsHandedBackWithoutACopy) {
  std::string text(1000, 'x');
  const char* buffer = text.data();
  const std::string out = truncate_with_marker(std::move(text), 1000);
  EXPECT_EQ(out.data(), buffer);
}

}  // namespace
}  // namespace zelt::base

// The byte-limited cut with its note: the cut never splits a character, the note counts the bytes
// kept and the characters of the whole text.
TEST(TruncateWithNote, CutsOnACharacterBoundaryAndSaysWhatWasKept) {
  const struct {
    std::string text;
    std::size_t limit;
    std::string expected;
  } cases[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "abc…\n（仅显示前 3 字节，共 4 字符）"},
      // "中" is three bytes: a limit of 4 keeps one character, not a broken second one.
      {"中文字", 4, "中…\n（仅显示前 3 字节，共 3 字符）"},
      {"中文", 2, "…\n（仅显示前 0 字节，共 2 字符）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(zelt::base::truncate_with_note(c.text, c.limit), c.expected);
  }
}

// The tail of a text is taken whole characters at a time.
TEST(SuffixChars, TakesTheLastCharactersWithoutSplittingOne) {
  const struct {
    std::string text;
    std::size_t limit;
    std::string expected;
  } cases[] = {
      {"abcdef", 2, "ef"},
      {"中文字", 2, "文字"},
      {"ab", 5, "ab"},
      {"abc", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(zelt::base::suffix_chars(c.text, c.limit), c.expected);
  }
}
