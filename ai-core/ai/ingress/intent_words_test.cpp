#include "ai/ingress/intent_words.hpp"

#include <gtest/gtest.h>

namespace zelt::ingress {
namespace {

TEST(IntentWordsTest, WordsOfMixedText) {
  struct Case {
    std::string text;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {"run unit-test in src/app, then 修复", {"run", "unit-test", "in", "src/app", "then", "修复"}},
      {"a b 改 x", {"改"}},  // one ASCII character is no word, one Chinese character is
      {"Deploy V2.1_RC!", {"deploy", "v2.1_rc"}},
      {"ÉCOLE,Straße", {"école", "straße"}},
      {"", {}},
      {"  ,;  ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(intent_words(c.text), c.words);
  }
  // The offset moves past each word and to the end when none is left.
  std::size_t offset = 0;
  EXPECT_EQ(next_intent_word("ab cd", offset), "ab");
  EXPECT_EQ(offset, 2u);
  EXPECT_EQ(next_intent_word("ab cd", offset), "cd");
  EXPECT_EQ(next_intent_word("ab cd", offset), std::nullopt);
  EXPECT_EQ(offset, 5u);
}

}  // namespace
}  // namespace zelt::ingress
