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
    SCOPED_TRACE(testing::Message() << c.text << " / " << c.limit);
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
