#include "ai/secret_guard/crypto.hpp"

#include <gtest/gtest.h>

#include "ai/secret_guard/binary_text.hpp"

namespace zelt::secret_guard {
namespace {

SymmetricKey key_of(char fill) { return SymmetricKey::from_bytes(std::string(kKeyBytes, fill)); }

TEST(AesGcm, SealsAndOpensAndRefusesAnythingElse) {
  const std::string nonce(kNonceBytes, '\x07');
  const auto sealed = aes256_gcm_seal(key_of('k'), nonce, "密码 hunter2");
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->size(), std::string("密码 hunter2").size() + kTagBytes);
  EXPECT_EQ(aes256_gcm_open(key_of('k'), nonce, *sealed), "密码 hunter2");

  std::string tampered = *sealed;
  tampered[0] ^= 1;
  EXPECT_EQ(aes256_gcm_open(key_of('k'), nonce, tampered).error().message, "AES-256-GCM 认证失败");
  EXPECT_EQ(aes256_gcm_open(key_of('j'), nonce, *sealed).error().message, "AES-256-GCM 认证失败");
  EXPECT_FALSE(aes256_gcm_open(key_of('k'), nonce, "short"));
  EXPECT_EQ(aes256_gcm_open(key_of('k'), nonce, *aes256_gcm_seal(key_of('k'), nonce, "")), "");
}

TEST(KeyDerivation, MatchesPublishedVectorsAndIsDeterministic) {
  // RFC 7914, section 11: PBKDF2-HMAC-SHA256 of "passwd" / "salt", 1 iteration (first 32 bytes).
  const auto pbkdf2 = pbkdf2_hmac_sha256("passwd", "salt", 1);
  ASSERT_TRUE(pbkdf2);
  EXPECT_EQ(hex_encode_lower(pbkdf2->view()),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");

  const auto a = argon2id("口令 password", "sixteen byte salt", 19456, 2, 1);
  const auto b = argon2id("口令 password", "sixteen byte salt", 19456, 2, 1);
  const auto c = argon2id("口令 passwort", "sixteen byte salt", 19456, 2, 1);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(*a, *b);
  EXPECT_FALSE(*a == *c);
  EXPECT_FALSE(argon2id("x", "short", 19456, 2, 1));  // argon2 wants 8 bytes of salt at least
}

TEST(SymmetricKey, FormatsAsAMask) { EXPECT_EQ(fmt::format("{}", key_of('s')), "***"); }

TEST(RandomBytes, GivesFreshBytesOfTheAskedLength) {
  const auto a = random_bytes(32), b = random_bytes(32);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace zelt::secret_guard
