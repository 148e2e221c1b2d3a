// The mail settings: defaults of missing keys (the two transports differ), their words and faults
// as flattened keys of the configuration, and their place in the written file.
#include "ai/config/email_settings.hpp"

#include <string>

#include <gtest/gtest.h>

#include "ai/config/config_file_testing.hpp"

namespace zelt::config {
namespace {

using testing::config_text;
using testing::read_both;
using testing::text_error;
using testing::value_error;

TEST(EmailSettings, MissingKeysReadAsAnEmptyAccountWithImapOverTls) {
  const EmailSettings e = read_both(config_text()).email;
  EXPECT_EQ(e, EmailSettings{});
  EXPECT_TRUE(e.smtp_host.empty() && e.smtp_user.empty() && e.smtp_pass.empty() && e.imap_pass.empty());
  EXPECT_EQ(e.smtp_port, 0);
  EXPECT_EQ(e.imap_port, 0);
  EXPECT_EQ(e.smtp_encryption, EmailEncryption::None);
  EXPECT_EQ(e.imap_encryption, EmailEncryption::None);
  EXPECT_EQ(e.smtp_tls, EmailTlsMode::None);
  EXPECT_EQ(e.imap_tls, EmailTlsMode::Tls);
  EXPECT_TRUE(e.smtp_verify_cert);
  EXPECT_TRUE(e.imap_verify_cert);
  EXPECT_EQ(default_ai_config().email, e);
}

TEST(EmailSettings, ReadsEveryKeyAndTheCapitalisedWords) {
  const AiConfig c = read_both(config_text({{"smtp_from", R"("bot@mail.test")"},
                                            {"smtp_host", R"("smtp.mail.test")"},
                                            {"smtp_port", "587"},
                                            {"smtp_user", R"("bot")"},
                                            {"smtp_pass", R"("zeltv0_enc$c210cA==")"},
                                            {"smtp_encryption", R"("Aes256")"},
                                            {"smtp_tls", R"("StartTls")"},
                                            {"smtp_verify_cert", "false"},
                                            {"imap_host", R"("imap.mail.test")"},
                                            {"imap_port", "993"},
                                            {"imap_user", R"("bot")"},
                                            {"imap_pass", R"("plain pass")"},
                                            {"imap_encryption", R"({"None":null})"},
                                            {"imap_tls", R"("None")"},
                                            {"imap_verify_cert", "false"}}));
  const EmailSettings expected{.smtp_from = "bot@mail.test",
                               .smtp_host = "smtp.mail.test",
                               .smtp_port = 587,
                               .smtp_user = "bot",
                               .smtp_pass = "zeltv0_enc$c210cA==",
                               .smtp_encryption = EmailEncryption::Aes256,
                               .smtp_tls = EmailTlsMode::StartTls,
                               .smtp_verify_cert = false,
                               .imap_host = "imap.mail.test",
                               .imap_port = 993,
                               .imap_user = "bot",
                               .imap_pass = "plain pass",
                               .imap_encryption = EmailEncryption::None,
                               .imap_tls = EmailTlsMode::None,
                               .imap_verify_cert = false};
  EXPECT_EQ(c.email, expected);
}

TEST(EmailSettings, WrongValuesFailTheWholeFile) {
  const struct {
    const char* key;
    const char* json;
    const char* error;
  } cases[] = {
      {"imap_tls", R"("tls")", "unknown variant `tls`, expected one of `None`, `StartTls`, `Tls`"},
      {"smtp_encryption", R"("aes256")", "unknown variant `aes256`, expected `None` or `Aes256`"},
      {"smtp_port", "70000", "invalid value: integer `70000`, expected u16"},
      {"imap_port", "-993", "invalid value: integer `-993`, expected u16"},
      {"smtp_verify_cert", R"("yes")", "invalid type: string \"yes\", expected a boolean"},
      {"smtp_pass", "null", "invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    const std::string text = config_text({{c.key, c.json}});
    SCOPED_TRACE(text);
    EXPECT_EQ(value_error(text), c.error);
    EXPECT_EQ(text_error(text), std::string(c.error) + " at line 1 column " + std::to_string(text.size() - 1));
  }
}

TEST(EmailSettings, AllFifteenKeysAreWrittenBeforeTeam) {
  AiConfig config;
  config.email.smtp_pass = "s3cret";
  config.email.imap_tls = EmailTlsMode::StartTls;
  const std::string compact = ai_config_to_compact_json(config);
  EXPECT_NE(compact.find(R"("sync_config_from_agent":true,"smtp_from":"","smtp_host":"","smtp_port":0,)"
                         R"("smtp_user":"","smtp_pass":"s3cret","smtp_encryption":"None","smtp_tls":"None",)"
                         R"("smtp_verify_cert":true,"imap_host":"","imap_port":0,"imap_user":"","imap_pass":"",)"
                         R"("imap_encryption":"None","imap_tls":"StartTls","imap_verify_cert":true,"team":{)"),
            std::string::npos)
      << compact;
  EXPECT_EQ(read_both(compact).email, config.email);
}

}  // namespace
}  // namespace zelt::config
