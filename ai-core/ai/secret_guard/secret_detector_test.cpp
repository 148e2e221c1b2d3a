#include "ai/secret_guard/secret_detector.hpp"

#include <gtest/gtest.h>

#include "ai/secret_guard/binary_text.hpp"
#include "ai/secret_guard/secret_reference.hpp"
#include "ai/secret_guard/secret_registration.hpp"
#include "ai/secret_guard/test_support.hpp"

namespace zelt::secret_guard {
namespace {

constexpr std::int64_t kNow = 1'750'000'000;
const base::WallTime kNowTime{std::chrono::seconds(kNow)};

std::string reference_of(std::string_view value) { return make_secret_reference(vault_entry_id(value)); }

std::string base64url(std::string_view bytes) {
  std::string s = base64_encode(bytes);
  for (auto& c : s) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (!s.empty() && s.back() == '=') s.pop_back();
  return s;
}

std::string jwt(std::string_view payload) {
  return "eyJhbGciOiJIUzI1NiJ9." + base64url(payload) + ".c2lnbmF0dXJlLWJ5dGVz";
}

const std::string kPem =
    "-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEAq7BFUSkzAYyu4UcRmGXl\n-----END RSA PRIVATE KEY-----";

class SecretDetectorTest : public testing::VaultTest {
 protected:
  std::string scan(std::string_view text) { return scan_secrets_l1(text, SecretGuardConfig{}, kNowTime); }
  std::size_t vaulted() { return list_vault_entries().size(); }
};

TEST_F(SecretDetectorTest, ReplacesEachShapeByAReferenceAndVaultsIt) {
  const std::string token = jwt(R"({"sub":"42","exp":1850000000})");
  const struct {
    std::string text;
    std::string expected;
    const char* kind;
  } cases[] = {
      {"key:\n" + kPem + "\nend", "key:\n" + reference_of(kPem) + "\nend", "private_key"},
      {"url=POSTGRESQL://app:S3cret@db:5432/x next", "url=" + reference_of("postgresql://app:S3cret@db:5432/x") + " next",
       "connection"},
      {"dsn \"mongodb+srv://u:pw12@cluster/db\"", "dsn \"" + reference_of("mongodb+srv://u:pw12@cluster/db") + "\"",
       "connection"},
      {"token " + token + " end", "token " + reference_of(token) + " end", "jwt"},
      {"Authorization:  Bearer abcdef123456ghij, next", "Authorization:  Bearer " + reference_of("abcdef123456ghij") + ", next",
       "token"},
      {"authorization:\tBasic dXNlcjpwYXNz", "authorization:\tBasic " + reference_of("dXNlcjpwYXNz"), "token"},
      {"  DB_PASSWORD = \"quoted pass 1\"  # comment\nnext", "  DB_PASSWORD=" + reference_of("quoted pass 1") + "\nnext",
       "env_value"},
      {"API_KEY=plainvalue42，\r\n", "API_KEY=" + reference_of("plainvalue42") + "\n", "env_value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    unload_secret_vault();
    std::filesystem::remove_all(ai_dir());
    EXPECT_EQ(scan(c.text), c.expected);
    const auto entries = list_vault_entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, c.kind);
    EXPECT_EQ(entries[0].source, "detected");
  }
}

// A longer text with several shapes: each is replaced where it stands, and the lines around
// them are kept byte for byte.
TEST_F(SecretDetectorTest, ATextWithSeveralShapesKeepsEverythingElse) {
  const std::string text =
      "intro with https://example.com/docs and a=b\n"
      "first mysql://app:Pw1234@db/x then https://x.y\n"
      "MONGODB://u:pw5678@cluster/db\n"
      "keep this line\n"
      "API_KEY=plainvalue42\n"
      "last line, no end";
  const std::string expected =
      "intro with https://example.com/docs and a=b\n"
      "first " + reference_of("mysql://app:Pw1234@db/x") + " then https://x.y\n" +
      reference_of("mongodb://u:pw5678@cluster/db") + "\n"
      "keep this line\n"
      "API_KEY=" + reference_of("plainvalue42") + "\n"
      "last line, no end";
  EXPECT_EQ(scan(text), expected);
  EXPECT_EQ(vaulted(), 3u);
}

TEST_F(SecretDetectorTest, NotesSayWhereTheValueWasFound) {
  auto scope = secret_scope_guard("工具输出", false);
  scan("Authorization: Bearer abcdef123456ghij and redis://:pw@cache/0\nTOKEN=tok-value-1");
  std::set<std::string> notes;
  for (const auto& e : list_vault_entries()) notes.insert(e.note);
  EXPECT_EQ(notes, (std::set<std::string>{"来自 Authorization 请求头（工具输出）", "来自 redis:// 连接串（工具输出）",
                                          "来自 TOKEN= 赋值（工具输出）"}));
}

TEST_F(SecretDetectorTest, LeavesLookAlikesAlone) {
  const std::string cert = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----";
  const char* unchanged[] = {
      "-----BEGIN RSA PRIVATE KEY-----\nno end marker",
      "postgres://user@host/db",  // no password
      "mysql://host/db",          // no "@"
      "postgres://${USER}:${PASS}@host/db",
      "eyJabcdefghijkl.o.p",  // a body of 16 bytes
      "authorization= Bearer abcdefghijklmnop",
      "Authorization: Bearer your-token-here",
      "Authorization: basic",
      "Authorization: Bearer abc",  // shorter than min_mask_len
      "PASSWORD=$2b$12$abcdefghijklmnopqrstuv",
      "  api_key = other_variable",
      "SECRET=\"value\"; rm -rf /",
      "# TOKEN=commented-out-value",
      "KEYBOARD=layout-value",
      "PASSWORD=config.value",
  };
  for (const char* text : unchanged) {
    SCOPED_TRACE(text);
    EXPECT_EQ(scan(text), text);
  }
  EXPECT_EQ(vaulted(), 0u);
  // An upper-case key on an indented line is processed.
  EXPECT_EQ(scan("  API_KEY = other_variable"), "  API_KEY=" + reference_of("other_variable"));
  // A certificate followed by a key: the block runs from the certificate's marker to the first end.
  EXPECT_EQ(scan(cert + "\n" + kPem), reference_of(cert) + "\n" + reference_of(kPem));
}

TEST_F(SecretDetectorTest, TokensAboutToExpireAreLeftAlone) {
  const struct {
    std::string payload;
    bool replaced;
  } cases[] = {
      {R"({"exp":)" + std::to_string(kNow + 86399) + "}", false},
      {R"({"exp":)" + std::to_string(kNow - 10) + "}", false},
      {R"({"exp":)" + std::to_string(kNow + 86400) + "}", true},
      {R"({"sub":"no expiry at all"})", true},
      {R"({"exp":"soon"})", true},
      {"not json", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    const std::string token = jwt(c.payload);
    EXPECT_EQ(scan("t=" + token) != "t=" + token, c.replaced);
  }
}

TEST_F(SecretDetectorTest, ValuesThatMayNotBeVaultedAreStillMasked) {
  register_known_secret("configured-admin-token-1");
  const std::string text = kPem + "\nAuthorization: Bearer configured-admin-token-1";
  const std::string masked = reference_of(kPem) + "\nAuthorization: Bearer " + reference_of("configured-admin-token-1");
  {
    auto scope = secret_scope_guard("系统日志", true);  // as the log redacts its lines
    EXPECT_EQ(scan(text), masked);
  }
  EXPECT_EQ(vaulted(), 0u) << "masked, not vaulted";
  EXPECT_EQ(scan(text), masked);
  EXPECT_EQ(vaulted(), 1u) << "the key is vaulted now; the configured token stays out";
  EXPECT_EQ(scan("Authorization: Bearer your-token-here"), "Authorization: Bearer your-token-here");
}

TEST_F(SecretDetectorTest, MinimumLengthApplies) {
  SecretGuardConfig config;
  config.min_mask_len = 20;
  EXPECT_EQ(scan_secrets_l1("Authorization: Bearer abcdef123456ghij", config, kNowTime),
            "Authorization: Bearer abcdef123456ghij");
  EXPECT_EQ(vaulted(), 0u);
}

TEST(TokenLikeSecrets, VendorPrefixesWithLongEnoughBodies) {
  const struct {
    std::string text;
    bool expected;
  } cases[] = {
      {"AKIAZ2X8C4V6B1N3M5L", false},  // 19 bytes in all
      {"AKIAZ2X8C4V6B1N3M5L7 in text", true},
      {"key sk-a1b2c3d4e5f6", false},  // 15 bytes in all
      {"key sk-a1b2c3d4e5f6g", true},
      {"AKIA" + std::string(16, 'Q'), false},  // a dummy row
      {"ghp_xxxxxxxxxxxxxxxxxxxxxxxx", false},  // a dummy row of x
      {"xoxb-123-456-abc", true},
      {"glpat-short", false},
      {"nothing here", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(contains_token_like_secret(c.text), c.expected);
  }
}

}  // namespace
}  // namespace zelt::secret_guard
