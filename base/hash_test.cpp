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
  EXPECT_EQ(sha256_digest("abc").size(), 32u);
  EXPECT_EQ(static_cast<unsigned char>(sha256_digest("abc")[0]), 0xbau);
}

std::string hash_test_bytes(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// RFC 8032, section 7.1, tests 1 and 2, and changes of them that must not verify.
TEST(Ed25519Verify, TheRfcVectorsVerifyAndAnyChangeFails) {
  const std::string key1 = hash_test_bytes("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  const std::string sig1 = hash_test_bytes(
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24"
      "655141438e7a100b");
  const std::string key2 = hash_test_bytes("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
  const std::string sig2 = hash_test_bytes(
      "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aee"
      "b00d291612bb0c00");
  std::string flipped = sig2;
  flipped[10] ^= 0x01;
  const struct {
    const char* label;
    std::string key, signature, message;
    bool verified;
  } cases[] = {
      {"test 1", key1, sig1, "", true},
      {"test 2", key2, sig2, "\x72", true},
      {"another message", key2, sig2, "\x73", false},
      {"another key", key1, sig2, "\x72", false},
      {"a changed signature", key2, flipped, "\x72", false},
      {"a short signature", key2, sig2.substr(0, 63), "\x72", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto verified = ed25519_verify(c.key, c.signature, c.message);
    ASSERT_TRUE(verified) << verified.error().message;
    EXPECT_EQ(*verified, c.verified);
  }
  EXPECT_FALSE(ed25519_verify(key1.substr(0, 31), sig1, ""));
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
