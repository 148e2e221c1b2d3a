#include "log/message_text.hpp"

#include <gtest/gtest.h>

namespace zelt::log {
namespace {

std::string repeat(std::string_view unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

TEST(MessageTextTest, CutsByCharactersWithTheOriginalLength) {
  const struct {
    std::string input;
    std::size_t limit;
    std::string expected;
  } cases[] = {
      {repeat("a", 300), 300, repeat("a", 300)},
      {repeat("a", 301), 300, repeat("a", 300) + "…（截断，原长 301 字符）"},
      {repeat("日", 302), 300, repeat("日", 300) + "…（截断，原长 302 字符）"},
      {"😀😀😀", 2, "😀😀…（截断，原长 3 字符）"},
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 12));
    EXPECT_EQ(cut_log_message(c.input, c.limit), c.expected);
  }
}

TEST(MessageTextTest, SingleLinePreview) {
  const struct {
    const char* input;
    std::size_t limit;
    const char* expected;
  } cases[] = {
      {"  one\ntwo\r\nthree \n", 100, "one two\r three"},
      {"abcdef", 3, "abc…"},
      {"abc", 3, "abc"},
      {"\u3000全角空格\u3000", 10, "全角空格"},
      {"中文字符串", 2, "中文…"},
      {"bad \xff", 10, "bad \uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(single_line_preview(c.input, c.limit), c.expected);
  }
}

TEST(MessageTextTest, WellFormedTextReplacesIllFormedBytes) {
  EXPECT_EQ(well_formed_text("ok 日"), "ok 日");
  EXPECT_EQ(well_formed_text("a\xc3(b"), "a\uFFFD(b");
}

}  // namespace
}  // namespace zelt::log
