#include "ai/mcp/plugins/hex_key.hpp"

#include <gtest/gtest.h>

namespace zelt::mcp {
namespace {

TEST(HexKey, DecodesSixtyFourDigitsOfEitherCaseAroundWhiteSpace) {
  const std::string hex = "  00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff\n";
  const auto key = decode_hex_key_32(hex);
  ASSERT_TRUE(key.has_value()) << key.error();
  EXPECT_EQ((*key)[0], 0x00);
  EXPECT_EQ((*key)[10], 0xAA);
  EXPECT_EQ((*key)[31], 0xFF);
}

TEST(HexKey, ErrorTexts) {
  std::string bad_digit(64, 'a');
  bad_digit[5] = 'g';
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {std::string(62, 'a'), "期望 32 字节，实际 31"},
      {std::string(66, '0'), "期望 32 字节，实际 33"},
      {"", "期望 32 字节，实际 0"},
      {std::string(63, 'a'), "hex: Odd number of digits"},
      {bad_digit, "hex: Invalid character 'g' at position 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto key = decode_hex_key_32(c.text);
    ASSERT_FALSE(key.has_value());
    EXPECT_EQ(key.error(), c.error);
  }
}

}  // namespace
}  // namespace zelt::mcp
