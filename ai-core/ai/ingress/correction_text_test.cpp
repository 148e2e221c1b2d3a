#include "ai/ingress/correction_text.hpp"

#include <gtest/gtest.h>

namespace zelt::ingress {
namespace {

TEST(CorrectionTextTrim, QuotesAndPunctuationComeOffBothEndsWithTheBlanks) {
  const struct {
    const char* text;
    const char* quotes;
    const char* punctuation;
  } cases[] = {
      {" “《【（'\"`report.md`\"'）】》” ", "report.md", "“《【（'\"`report.md`\"'）】》”"},
      {"\u3000[a (b) c]\t", "a (b) c", "[a (b) c]"},
      {"，。好的！？ ", "，。好的！？", "好的"},
      {"：: x; ", "：: x;", "x"},
      {"‘’", "", "‘’"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(trim_quotes(c.text), c.quotes);
    EXPECT_EQ(trim_punctuation(c.text), c.punctuation);
  }
}

}  // namespace
}  // namespace zelt::ingress
