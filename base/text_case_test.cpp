#include "base/text_case.hpp"

#include <gtest/gtest.h>

namespace zelt::base {
namespace {

TEST(TextCase, AsciiLowerLeavesEveryOtherByteAlone) {
  EXPECT_EQ(ascii_lower("Report.PDF"), "report.pdf");
  EXPECT_EQ(ascii_lower("RÉSUMÉ"), "rÉsumÉ");
  EXPECT_EQ(ascii_lower(""), "");
}

TEST(TextCase, UnicodeLowerFoldsLettersOfEveryScriptAndKeepsBrokenBytes) {
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"RÉSUMÉ.PDF", "résumé.pdf"},
      {"ΣΟΦΙΑ", "σοφια"},
      {"Javac MAIN.java", "javac main.java"},
      {"中文 TEST", "中文 test"},
      {"A\xff" "B", "a\xff" "b"},
      {"\xc3", "\xc3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(unicode_lower(c.in), c.out);
  }
}

}  // namespace
}  // namespace zelt::base
