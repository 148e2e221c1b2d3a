#include "mail/email_extension.hpp"

#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "mail/testing/real_mail_servers.hpp"

namespace zelt::mail {
namespace {

TEST(EmailExtension, PercentEncodingForMailto) {
  const struct {
    const char* text;
    const char* encoded;
  } cases[] = {{"a-._~Z9", "a-._~Z9"}, {"a b", "a%20b"}, {"x\r\ny", "x%0D%0Ay"}, {"?&=+", "%3F%26%3D%2B"}, {"你", "%E4%BD%A0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(percent_encode_mailto(c.text), c.encoded);
  }
}

// A stand-in desktop handler on the search path that writes down the address it was given.
class EmailComposeTest : public ::testing::Test {
 protected:
  EmailComposeTest() {
    const auto handler = dir_.path() / "xdg-open";
    zelt::testing::write_file(handler, "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/opened.txt\"\n");
    ::chmod(handler.c_str(), 0755);
  }
  std::string opened() const { return zelt::testing::read_file(dir_.path() / "opened.txt"); }
  MailSettingsSource no_settings() const {
    return [] { return MailSettingsInClear{}; };
  }

  zelt::testing::ScopedTempDir dir_;
  zelt::testing::ScopedEnv path_{"PATH", dir_.path().string() + ":" + std::getenv("PATH")};
};

TEST_F(EmailComposeTest, TheMailProgramGetsThePreparedAddress) {
  EXPECT_EQ(open_mail_compose("a?b&c@x.cc", "", "周报 1", "第一行\r\n").value(), "已打开默认邮件客户端\n收件人: a?b&c@x.cc\n主题: 周报 1");
  EXPECT_EQ(opened(), "mailto:a?b&c@x.cc?subject=%E5%91%A8%E6%8A%A5%201&body=%E7%AC%AC%E4%B8%80%E8%A1%8C%0D%0A");
  const struct {
    const char* command;
    const char* address;
  } cases[] = {
      {"compose", "mailto:?subject=Pelora%20Zelt&body=%28%E7%94%B1%20Pelora%20Zelt%20%E5%8F%91%E9%80%81%29"},
      {" compose :", "mailto:?subject=Pelora%20Zelt"},
      {"compose_from_selection: a|b ", "mailto:?subject=Pelora%20Zelt&body=a%7Cb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_TRUE(run_email_extension_command(c.command, no_settings()).has_value());
    EXPECT_EQ(opened(), c.address);
  }
}

TEST_F(EmailComposeTest, CommandsThatFailAndTheTestReport) {
  const struct {
    const char* command;
    const char* error;
  } cases[] = {
      {"send", "用法: send:收件人|主题|正文"},
      {"send:  ", "用法: send:收件人|主题|正文"},
      {"send:a@b.cc|only two", "用法: send:收件人|主题|正文"},
      {"send: |subject|body", "收件人不能为空"},
      {"send:a@b.cc|s|b", "SMTP 主机未配置。请到 AI 设置 → 电子邮件填写 SMTP 服务器，并点击「保存配置」。"},
      {"Send:a@b.cc|s|b", "电子邮件 · `Send` 未知动作"},
      {"", "电子邮件 · `` 未知动作"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(run_email_extension_command(c.command, no_settings()).error(), c.error);
  }
  EXPECT_EQ(run_email_extension_command("test", no_settings()).value(),
            "电子邮件：test 测连接；send:收件人|主题|正文 发信；或 AI 工具 send_email。\n"
            "SMTP: 未配置（发信将回退到系统 sendmail/PowerShell）\nIMAP: 未配置（无法收信）");
}

TEST(EmailExtensionSend, ABarInTheBodyStaysInIt) {
  auto started = testing::RealMailServers::start({{"me@test.example", "pw"}, {"boss@test.example", ""}});
  ASSERT_TRUE(started) << started.error();
  const auto& servers = *started;
  MailSettingsInClear current;
  current.settings.smtp_from = "me@test.example";
  current.settings.smtp_host = "127.0.0.1";
  current.settings.smtp_port = servers->smtp_port();
  current.settings.smtp_user = "me@test.example";
  current.settings.smtp_tls = config::EmailTlsMode::StartTls;
  current.settings.smtp_verify_cert = false;
  current.smtp_password = "pw";
  const auto sent = run_email_extension_command("send: boss@test.example | 主题 |a|b", [&] { return current; });
  ASSERT_TRUE(sent.has_value()) << sent.error();
  EXPECT_EQ(*sent, fmt::format("邮件已通过 SMTP (127.0.0.1:{}) 发送至 boss@test.example", servers->smtp_port()));
  const auto delivered = servers->wait_for_messages("boss@test.example", 1);
  ASSERT_EQ(delivered.size(), 1u) << servers->logs();
  EXPECT_NE(delivered[0].find("Subject: 主题\n"), std::string::npos) << delivered[0];
  EXPECT_TRUE(delivered[0].ends_with("\n\na|b\n")) << delivered[0];
}

}  // namespace
}  // namespace zelt::mail
