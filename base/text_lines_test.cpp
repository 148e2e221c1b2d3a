#include "base/text_lines.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zelt::base {
namespace {

TEST(TextLines, LineFeedsAndCarriageReturnLineFeedsEndLines) {
  using Lines = std::vector<std::string_view>;
  const struct {
    const char* text;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},  // a final break starts no line
      {"a\r\nb\n\nc", {"a", "b", "", "c"}},
      {"\n", {""}},
      {"a\rb\r\n", {"a\rb"}},  // a lone carriage return is text
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split_text_lines(c.text), c.lines);
  }
}

}  // namespace
}  // namespace zelt::base
