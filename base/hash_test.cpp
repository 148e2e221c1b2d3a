#include "base/hash.hpp"

#include <gtest/gtest.h>

namespace zelt::base {
namespace {

TEST(HashTest, ShortHashIsTheFirstEightHexDigitsOfSha256) {
  const struct {
    std::string bytes;
    const char* full;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string("\0\xff", 2), "06eb7d6a69ee19e5fbdf749018d3d2abfa04bcbd1365db312eb86dc7169389b8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.full);
    EXPECT_EQ(sha256_hex_full(c.bytes), c.full);
    EXPECT_EQ(sha256_hex(c.bytes), std::string(c.full).substr(0, 8));
  }
  EXPECT_EQ(sha256_hex(std::string(1 << 20, 'x')).size(), 8u);
}

}  // namespace
}  // namespace zelt::base

namespace zelt::base {
namespace {

// Reference values computed by a separate implementation of the published algorithm (checked
// against the SipHash-2-4 paper's vectors with two and four rounds).
TEST(SipHash13, MatchesIndependentlyComputedValues) {
  const struct { std::string_view text; std::uint64_t plain, keyed; } cases[] = {
      {"", 0xd1fba762150c532cULL, 0x30406ea523c53defULL},
      {"a", 0x407448d2b89b1813ULL, 0x719b50b9a4f0e9f3ULL},
      {"river", 0xccce43f8f0904078ULL, 0x7121c408e46e5c76ULL},
      {"hello_world", 0xb1f10209d5f9d527ULL, 0xd3d3245a19c29c7aULL},
      {"记忆", 0xd7b5e5fc99f0571aULL, 0xeff8b0b602a24dc9ULL},
      {"abcdefgh", 0x3f7b849c0b8e35eaULL, 0x5cd7657fa7f96c16ULL},
      {"abcdefghijklmno", 0x1fd27a29b0e9dc7aULL, 0x3f016393f7fd4069ULL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(siphash13(c.text), c.plain);
    EXPECT_EQ(text_hash_key(c.text), c.keyed);
  }
  // The key halves are little-endian words of the 16 key bytes 00..0f.
  const std::string fifteen = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  EXPECT_EQ(siphash13("", 0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL), 0xabac0158050fc4dcULL);
  EXPECT_EQ(siphash13(fifteen, 0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL), 0xd320d86d2a519956ULL);
}

}  // namespace
}  // namespace zelt::base
