#include "ai/secret_guard/binary_text.hpp"

#include <gtest/gtest.h>

namespace zelt::secret_guard {
namespace {

TEST(Base64, RoundTripsEveryTailLength) {
  const std::string bytes("\x00\xff\x10zelt\x80", 8);
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    SCOPED_TRACE(n);
    const auto encoded = base64_encode(bytes.substr(0, n));
    EXPECT_EQ(encoded.size() % 4, 0u);
    EXPECT_EQ(base64_decode(encoded), bytes.substr(0, n));
  }
  EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
}

TEST(Base64, RejectsWhatIsNotCanonical) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"Zm9v!mFy", "Invalid symbol 33, offset 4."},
      {"Zm9", "Invalid padding"},  // "fo" without its "="
      {"Zm8==", "Invalid padding"},
      {"Zm9vYg", "Invalid padding"},
      {"Zm9vY", "Invalid input length: 5"},
      {"Zm9vY===", "Invalid input length: 5"},
      {"====", "Invalid padding"},
      {"Zm=v", "Invalid symbol 61, offset 2."},  // a misplaced "="
      {"Zm9=", "Invalid last symbol 57, offset 2."},  // "fo" would be "Zm8="
      {"Zm9v YmFy", "Invalid symbol 32, offset 4."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto decoded = base64_decode(c.text);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().message, c.error);
  }
}

TEST(Base64Url, EncodesTheUrlSafeAlphabetWithoutPaddingAndRoundTrips) {
  // 0xfb 0xff 0xbf is "+/+/" in the standard alphabet.
  EXPECT_EQ(base64url_encode_unpadded("\xfb\xff\xbf"), "-_-_");
  EXPECT_EQ(base64url_encode_unpadded("fo"), "Zm8");
  EXPECT_EQ(base64url_encode_unpadded("f"), "Zg");
  const std::string bytes("\x00\xff\xfe\x10zelt\x80", 9);
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    SCOPED_TRACE(n);
    const auto encoded = base64url_encode_unpadded(bytes.substr(0, n));
    EXPECT_EQ(encoded.find_first_of("=+/"), std::string::npos);
    EXPECT_EQ(base64url_decode_unpadded(encoded), bytes.substr(0, n));
  }
}

TEST(Base64Url, DecodesTokenSegmentsWithoutPadding) {
  EXPECT_EQ(base64url_decode_unpadded("eyJleHAiOjF9"), "{\"exp\":1}");
  EXPECT_EQ(base64url_decode_unpadded("_-8"), "\xff\xef");
  EXPECT_FALSE(base64url_decode_unpadded("ab+c"));
}

TEST(Hex, EncodesBothCasesAndDecodesEither) {
  EXPECT_EQ(hex_encode_upper("\x01\xab"), "01AB");
  EXPECT_EQ(hex_encode_lower("\x01\xab"), "01ab");
  EXPECT_EQ(hex_decode("01aB"), "\x01\xab");
  EXPECT_EQ(hex_decode("abc").error().message, "Odd number of digits");
  EXPECT_EQ(hex_decode("0g").error().message, "Invalid character 'g' at position 1");
}

}  // namespace
}  // namespace zelt::secret_guard
