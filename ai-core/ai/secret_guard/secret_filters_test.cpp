#include "ai/secret_guard/secret_filters.hpp"

#include <gtest/gtest.h>

namespace zelt::secret_guard {
namespace {

struct Case {
  const char* text;
  bool expected;
};

void check(bool (*predicate)(std::string_view), std::initializer_list<Case> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(predicate(c.text), c.expected);
  }
}

TEST(SecretFilters, PlaceholderValues) {
  check(is_placeholder_value, {
                                  {"  \"${API_KEY}\"  ", true},
                                  {"<token>", true},
                                  {"<>abc>", false},  // only the first ">" counts, and it is too close
                                  {"<中>", true},
                                  {"%APPDATA%", true},
                                  {"%%", false},
                                  {"%x%", true},
                                  {"'$HOME'", true},
                                  {"{{secret:sg_0123456789ab}}", true},
                                  {"pre#{x}", true},
                                  {"@{a}", true},
                                  {"$(cat f)", true},
                                  {"hunter2", false},
                              });
}

TEST(SecretFilters, ExampleValues) {
  check(is_example_value, {
                              {"abc`def", true},
                              {"${X}", true},
                              {" `YOUR_TOKEN` ", true},
                              {"Example-123", true},
                              {"redacted", true},
                              {"s3cr3t-value", false},
                          });
}

TEST(SecretFilters, ShellValuesThatAreEvidentlyNotSecrets) {
  check(is_non_secret_shell_value, {
                                       {"", true},
                                       {"  ", true},
                                       {"a`b", true},
                                       {"<value>", true},
                                       {"''", true},
                                       {"${PASS}", true},
                                       {"your_password", true},
                                       {"CHANGEME", true},
                                       {"示例密码", true},
                                       {"get(x)", true},
                                       {"'arr[0]'", true},
                                       {"'config.value'", false},  // a quoted literal is a candidate
                                       {"config.value", true},     // an unquoted dotted reference is not
                                       {"Sup3rS3cret", false},
                                   });
  // Without the dotted rule, what the vault's purge judges by.
  EXPECT_FALSE(is_evident_non_secret_value("eyJhbGciOi.eyJzdWIiOi.c2ln"));
  EXPECT_FALSE(is_evident_non_secret_value("postgres://app:pw@db.internal/app"));
  EXPECT_TRUE(is_evident_non_secret_value("${DB_PASSWORD}"));
  EXPECT_TRUE(is_evident_non_secret_value("os.environ['X']"));
}

TEST(SecretFilters, SecretLiteralCandidates) {
  check(is_secret_literal_candidate, {
                                       {"abcd", false},
                                       {"abcde", true},
                                       {"密码是五个", true},  // five characters, fifteen bytes
                                       {"ab$cd", false},
                                       {"ab{cd", false},
                                       {"file.txt", false},
                                   });
  EXPECT_TRUE(is_secret_literal_candidate(std::string(256, 'q')));
  EXPECT_FALSE(is_secret_literal_candidate(std::string(257, 'q')));
  // Characters are counted, not bytes: 256 Chinese characters are 768 bytes and still pass.
  const auto chinese = [](std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += "密";
    return out;
  };
  EXPECT_TRUE(is_secret_literal_candidate(chinese(256)));
  EXPECT_FALSE(is_secret_literal_candidate(chinese(257)));
  check(is_secret_literal_candidate, {
                                         {"$HOME", false},
                                         {"$DB_PASSWORD", false},
                                         {"'$HOME/x1'", false},
                                         {"changeme", false},  // a placeholder word
                                         {"ChangeMe-now", false},
                                         {"hunter2!", true},
                                     });
}

TEST(SecretFilters, SecretNamesAreWholeWords) {
  check(is_secret_name, {
                            {"api-key", true},
                            {"--api-key", true},
                            {"MYSQL_PWD", true},
                            {"db_password", true},
                            {"client.secret", true},
                            {"auth token", true},
                            {"monkey", false},
                            {"keyboard", false},
                            {"passport", false},
                            {"TOKENS", false},
                            {"--user", false},
                        });
}

TEST(SecretFilters, ExtractShellValue) {
  const struct {
    const char* text;
    const char* value;
  } cases[] = {
      {"'abc\"def", "abc"},    // either quote closes
      {"\"abc", "abc"},        // no closing quote: the rest
      {"'", ""},
      {"abc;rm -rf /", "abc"},
      {"abc def", "abc def"},  // white space does not end an unquoted value
      {"abc\\\\", "abc"},
      {"  x|y ", "x"},
      {"v)", "v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(extract_shell_value(c.text), c.value);
  }
}

TEST(SecretFilters, DummySecretValues) {
  check(is_dummy_secret_value, {
                                   {"   ", true},
                                   {"TRUE", true},
                                   {"true1", false},
                                   {"Password", true},
                                   {"********", true},
                                   {"*******x", false},  // seven in a row
                                   {"xxxxxxxx", true},
                                   {"test-key-123456", true},
                                   {"postgres://u:p4ss@test:5432/db", false},  // an address to a host named test
                                   {"my_demo_pw9", true},
                                   {"你的密钥", false},  // not split into words
                                   {"key 你的", true},
                                   {"{{secret:sg_0123456789ab}}", true},
                                   {"Zx81-real-Secret", false},
                               });
}

}  // namespace
}  // namespace zelt::secret_guard
