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

}  // namespace
}  // namespace zelt::provider
