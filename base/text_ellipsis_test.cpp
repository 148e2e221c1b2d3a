#include "base/text_ellipsis.hpp"

#include <gtest/gtest.h>

namespace zelt::base {
namespace {

TEST(TruncateWithEllipsis, TrimsFirstThenCutsByCharacters) {
  const struct {
    const char* text;
    std::size_t max;
    const char* expected;
  } cases[] = {
      {"  abc  ", 3, "abc"},
      {"  abc  ", 2, "ab\u2026"},
      {"\u3000目标很长\n", 2, "目标\u2026"},
      {"目标", 2, "目标"},
      {"   ", 0, ""},
      {"", 5, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(truncate_with_ellipsis(c.text, c.max), c.expected);
  }
}

}  // namespace
}  // namespace zelt::base
