#include "ai/secret_guard/password_generator.hpp"

#include <argon2.h>
#include <crypt.h>

#include <string>

#include <gtest/gtest.h>

namespace zelt::secret_guard {
namespace {

bool has_any(const std::string& s, std::string_view chars) { return s.find_first_of(chars) != std::string::npos; }

TEST(PasswordSettingsRules, LengthIsToldBeforeTheClasses) {
  struct Case {
    PasswordSettings settings;
    const char* error;
  };
  const Case cases[] = {
      {{.length = 7}, "length 须在 8–256 之间，收到 7"},
      {{.length = 257}, "length 须在 8–256 之间，收到 257"},
      {{.length = 7, .uppercase = false, .lowercase = false, .digits = false, .symbols = false},
       "length 须在 8–256 之间，收到 7"},
      {{.length = 20, .uppercase = false, .lowercase = false, .digits = false, .symbols = false},
       "至少启用一类字符（大写/小写/数字/符号）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const auto made = make_password(c.settings);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().message, c.error);
    EXPECT_EQ(validate_password_settings(c.settings).error().message, c.error);
  }
  EXPECT_TRUE(validate_password_settings({.length = 8}));
  EXPECT_TRUE(validate_password_settings({.length = 256}));
}

TEST(MakePassword, HoldsEveryEnabledClassAndNothingElse) {
  for (int round = 0; round < 50; ++round) {
    const auto p = make_password({.length = 8});
    ASSERT_TRUE(p);
    ASSERT_EQ(p->size(), 8u);
    EXPECT_TRUE(has_any(*p, "abcdefghijkmnopqrstuvwxyz"));
    EXPECT_TRUE(has_any(*p, "ABCDEFGHJKLMNPQRSTUVWXYZ"));
    EXPECT_TRUE(has_any(*p, "23456789"));
    EXPECT_TRUE(has_any(*p, "!@#$%^&*()-_=+[]{};:,.?"));
    EXPECT_FALSE(has_any(*p, "01IOl")) << "look-alike characters are left out";
  }
  const auto digits = make_password({.length = 256, .uppercase = false, .lowercase = false, .symbols = false,
                                     .exclude_ambiguous = false});
  ASSERT_TRUE(digits);
  EXPECT_EQ(digits->find_first_not_of("0123456789"), std::string::npos);
  EXPECT_TRUE(has_any(*digits, "01")) << "without the exclusion 0 and 1 are drawn too";
  EXPECT_NE(*make_password({}), *make_password({}));
}

TEST(HashPassword, WritesTheDigestsAndVerifiableHashes) {
  EXPECT_EQ(*hash_password("abc", "md5", {}), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(*hash_password("abc", "sha256", {}), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  const std::string password = "Tr0ub4dor&3-horse";
  const auto bcrypt = hash_password(password, "bcrypt", {.cost = 4});
  ASSERT_TRUE(bcrypt) << bcrypt.error().message;
  EXPECT_TRUE(bcrypt->starts_with("$2b$04$"));
  crypt_data data{};
  EXPECT_EQ(std::string(crypt_rn(password.c_str(), bcrypt->c_str(), &data, sizeof data)), *bcrypt);
  EXPECT_TRUE(hash_password(std::string(72, 'a'), "bcrypt", {.cost = 4}));
  EXPECT_EQ(hash_password(std::string(73, 'a'), "bcrypt", {.cost = 4}).error().message,
            "bcrypt 只取前 72 字节：length=73 会被静默截断。请将 length 降到 ≤64，或改用 hash=argon2");

  const auto argon = hash_password(password, "argon2", {.argon2_memory_kib = 64, .argon2_iterations = 1});
  ASSERT_TRUE(argon) << argon.error().message;
  EXPECT_TRUE(argon->starts_with("$argon2id$v=19$m=64,t=1,p=1$"));
  EXPECT_EQ(argon2id_verify(argon->c_str(), password.data(), password.size()), ARGON2_OK);
  EXPECT_NE(argon2id_verify(argon->c_str(), "other", 5), ARGON2_OK);
}

TEST(HashPassword, RefusesUnknownNamesAndUnsoundArgon2Parameters) {
  struct Case {
    const char* name;
    PasswordHashParams params;
    const char* prefix;
  };
  const Case cases[] = {
      {"SHA256", {}, "未知 hash 算法 `SHA256`（支持 none/md5/sha256/bcrypt/argon2）"},
      {"none", {}, "未知 hash 算法 `none`"},
      {"argon2", {.argon2_memory_kib = 4}, "argon2 参数无效: "},
      {"argon2", {.argon2_memory_kib = 64, .argon2_iterations = 0}, "argon2 参数无效: "},
      {"argon2", {.argon2_memory_kib = 64, .argon2_parallelism = 0}, "argon2 参数无效: "},
      {"argon2", {.argon2_memory_kib = kArgon2MaxMemoryKib + 1}, "argon2 参数无效: "},
      {"argon2", {.argon2_memory_kib = 64, .argon2_iterations = kArgon2MaxIterations + 1}, "argon2 参数无效: "},
      {"argon2", {.argon2_memory_kib = 0xFFFFFFFFu, .argon2_iterations = 0xFFFFFFFFu}, "argon2 参数无效: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    const auto hashed = hash_password("password1", c.name, c.params);
    ASSERT_FALSE(hashed);
    EXPECT_TRUE(hashed.error().message.starts_with(c.prefix)) << hashed.error().message;
  }
}

}  // namespace
}  // namespace zelt::secret_guard
