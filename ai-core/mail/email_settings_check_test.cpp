#include "mail/email_settings_check.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/http/testing/closed_port.hpp"
#include "mail/testing/mail_test_servers.hpp"
#include "mail/testing/real_mail_servers.hpp"

namespace zelt::mail {
namespace {

using E = EmailEncryption;
using testing::ScriptedSpeaker;

config::EmailSettings settings_check_base() {
  config::EmailSettings s;
  s.smtp_host = "smtp.example.com";
  s.smtp_user = "me";
  s.smtp_from = "Me <me@example.com>";
  return s;
}

TEST(EmailSettingsCheck, TheOfflineCheckNamesWhatIsMissing) {
  const auto with = [](auto change) {
    config::EmailSettings s = settings_check_base();
    change(s);
    return s;
  };
  const struct {
    const char* what;
    config::EmailSettings settings;
    const char* password;
    std::optional<std::string_view> sender;
    std::optional<std::string> message;
  } cases[] = {
      {"complete", settings_check_base(), "pw", std::nullopt, std::nullopt},
      {"blank host", with([](auto& s) { s.smtp_host = " \t"; }), "pw", std::nullopt,
       "SMTP 主机未配置。请到 AI 设置 → 电子邮件填写 SMTP 服务器，并点击「保存配置」。"},
      {"blank user", with([](auto& s) { s.smtp_user = " "; }), "pw", std::nullopt, "SMTP 用户名未配置。"},
      {"no password", settings_check_base(), "", std::nullopt, "SMTP 密码未配置。"},
      {"no sender", with([](auto& s) { s.smtp_from = ""; }), "pw", std::nullopt, "发件人地址未配置或无效。请填写发件人邮箱。"},
      {"a valid override sender", with([](auto& s) { s.smtp_from = ""; }), "pw", "Bot <bot@example.com>", std::nullopt},
      {"a blank override keeps smtp_from", settings_check_base(), "pw", "  ", std::nullopt},
      {"an empty pair of brackets", with([](auto& s) { s.smtp_from = "<>"; }), "pw", std::nullopt,
       "发件人地址未配置或无效。请填写发件人邮箱。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(validate_smtp_settings(c.settings, c.password, c.sender), c.message);
  }
}

TEST(EmailSettingsCheck, TheSmtpCandidates) {
  const struct {
    std::uint16_t port;
    E encryption;
    std::vector<SmtpCandidate> candidates;
  } cases[] = {
      {587, E::None, {{587, E::None}, {465, E::Tls}}},
      {587, E::Tls, {{587, E::Tls}, {465, E::Tls}}},
      {465, E::None, {{465, E::None}, {587, E::StartTls}}},
      {0, E::StartTls, {{587, E::StartTls}, {465, E::Tls}}},
      {0, E::Tls, {{465, E::Tls}, {587, E::StartTls}}},
      {0, E::None, {{25, E::None}}},
      {2525, E::Tls, {{2525, E::Tls}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.port, encryption_label(c.encryption)));
    EXPECT_EQ(smtp_probe_candidates(c.port, c.encryption), c.candidates);
  }
}

TEST(EmailSettingsCheck, ReportLinesThatNeedNoConnection) {
  const auto report = [](auto change, const char* smtp_password = "pw", const char* imap_password = "pw") {
    config::EmailSettings s = settings_check_base();
    s.smtp_host.clear();
    change(s);
    return test_email_connection(s, smtp_password, imap_password);
  };
  EXPECT_EQ(report([](auto&) {}), "SMTP: 未配置（发信将回退到系统 sendmail/PowerShell）\nIMAP: 未配置（无法收信）");
  EXPECT_EQ(report([](auto& s) { s.smtp_host = "127.0.0.1"; s.imap_host = "127.0.0.1"; s.imap_user = "me"; }, "", ""),
            "SMTP: 已填服务器但缺少用户名或密码\nIMAP: 已填服务器但缺少用户名或密码");
  EXPECT_EQ(report([](auto& s) { s.smtp_host = "127.0.0.1"; s.smtp_from = ""; }),
            "SMTP: 缺少发件人地址\nIMAP: 未配置（无法收信）");
}

// The connection test against the system's postfix and dovecot on loopback.
class EmailConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = testing::RealMailServers::start({{"me@test.example", "smtp-pw"}, {"reader@test.example", "imap\"pw\\"}});
    ASSERT_TRUE(started) << started.error();
    servers_ = std::move(*started);
    servers_->deliver("reader@test.example", "Subject: one\r\n\r\n1\r\n");
  }
  config::EmailSettings settings() const {
    config::EmailSettings s;
    s.smtp_from = "me@test.example";
    s.smtp_host = "127.0.0.1";
    s.smtp_port = servers_->smtp_port();
    s.smtp_user = "me@test.example";
    s.smtp_tls = E::StartTls;
    s.smtp_verify_cert = false;
    s.imap_host = "127.0.0.1";
    s.imap_port = servers_->imap_port();
    s.imap_user = "reader@test.example";
    s.imap_tls = E::StartTls;
    s.imap_verify_cert = false;
    return s;
  }
  std::unique_ptr<testing::RealMailServers> servers_;
};

TEST_F(EmailConnectionTest, BothServersAnswer) {
  EXPECT_EQ(test_email_connection(settings(), "smtp-pw", "imap\"pw\\"),
            fmt::format("SMTP: ✅ SMTP 连接与登录成功 (127.0.0.1:{}，STARTTLS)\n"
                        "IMAP: ✅ IMAP 连接成功: * STATUS INBOX (MESSAGES 1)",
                        servers_->smtp_port()));
}

TEST_F(EmailConnectionTest, WrongPasswordsAndAClosedPort) {
  const std::string report = test_email_connection(settings(), "wrong", "wrong");
  const std::string smtp_line = report.substr(0, report.find('\n'));
  const std::string imap_line = report.substr(report.find('\n') + 1);
  // postfix's own refusal, with the hint after it.
  EXPECT_TRUE(smtp_line.starts_with(fmt::format(
      "SMTP: ❌ SMTP 连接失败: 127.0.0.1:{} (STARTTLS): AUTH LOGIN 失败 (535): 535 5.7.8 Error: authentication failed",
      servers_->smtp_port())))
      << smtp_line;
  EXPECT_TRUE(smtp_line.ends_with(fmt::format("（SMTP 127.0.0.1:{}，STARTTLS）；认证失败：QQ/腾讯企业邮箱请使用「客户端专用密码/授权码」，不是网页登录密码",
                                              servers_->smtp_port())))
      << smtp_line;
  EXPECT_TRUE(imap_line.starts_with("IMAP: ❌ IMAP 连接失败: curl: (67)")) << imap_line;
  EXPECT_TRUE(imap_line.ends_with(fmt::format("（IMAP 127.0.0.1:{}，STARTTLS）；认证失败：QQ/腾讯企业邮箱请使用「客户端专用密码/授权码」，不是网页登录密码",
                                              servers_->imap_port())))
      << imap_line;
  EXPECT_EQ(imap_line.find("wrong"), std::string::npos);

  const std::uint16_t closed = http::testing::closed_loopback_port();
  const auto failed = test_smtp_connection({"127.0.0.1", closed, "me", "pw", E::Tls, false});
  EXPECT_EQ(failed.error(), fmt::format("SMTP 连接失败: 127.0.0.1:{0} (TLS/SSL): TCP 连接失败 127.0.0.1:{0}: 127.0.0.1:{0}: "
                                        "Connection refused（SMTP 127.0.0.1:{0}，TLS/SSL）",
                                        closed));
}

TEST(EmailImapTest, AnEmptyStatusOutputStillSucceeds) {
  ScriptedSpeaker speaker("* OK ready\r\n", [](const std::string& line) -> std::optional<std::string> {
    const std::string tag = line.substr(0, line.find(' '));
    if (line.find("CAPABILITY") != std::string::npos) return "* CAPABILITY IMAP4rev1\r\n" + tag + " OK done\r\n";
    if (line.find("LOGOUT") != std::string::npos) return "* BYE\r\n" + tag + " OK done\r\n";
    return tag + " OK done\r\n";
  });
  EXPECT_EQ(test_imap_connection({"127.0.0.1", speaker.port(), "u", "p", E::None, true}).value(), "IMAP 连接成功");
}

}  // namespace
}  // namespace zelt::mail
