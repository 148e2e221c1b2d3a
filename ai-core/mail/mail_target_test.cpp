#include "mail/mail_target.hpp"

#include <gtest/gtest.h>

#include "base/http/testing/closed_port.hpp"
#include "base/process.hpp"
#include "base/testing/temporary_data_dir.hpp"
#include "log/log.hpp"

namespace zelt::mail {
namespace {

using E = EmailEncryption;

bool mail_target_log_holds(std::string_view text) {
  for (const auto& line : log::read_main_log_tail(200))
    if (line.find(text) != std::string::npos) return true;
  return false;
}

TEST(MailTarget, TargetsFollowTheConfiguredTransportAndThePort) {
  const struct {
    const char* protocol;
    const char* host;
    std::uint16_t port;
    E configured;
    const char* url;
    E used;
  } cases[] = {
      {"smtp", "smtps://mail.example.com:465/", 0, E::None, "smtps://mail.example.com:465", E::Tls},
      {"smtp", "mail.example.com:587", 2525, E::StartTls, "smtp://mail.example.com:2525", E::StartTls},
      {"smtp", "mail.example.com", 587, E::Tls, "smtp://mail.example.com:587", E::StartTls},
      {"smtp", "mail.example.com", 25, E::Tls, "smtp://mail.example.com:25", E::StartTls},
      {"smtp", "mail.example.com", 0, E::Tls, "smtps://mail.example.com:465", E::Tls},
      {"smtp", "mail.example.com", 0, E::StartTls, "smtp://mail.example.com:587", E::StartTls},
      {"smtp", "mail.example.com", 0, E::None, "smtp://mail.example.com:25", E::None},
      {"smtp", "mail.example.com", 465, E::StartTls, "smtps://mail.example.com:465", E::Tls},
      {"smtp", "[::1]:25", 0, E::None, "smtp://[::1]:25", E::None},
      {"smtp", "  SMTP://host.example/path?x=1", 2526, E::None, "smtp://host.example:2526", E::None},
      {"imap", "imap.example.com", 143, E::Tls, "imap://imap.example.com:143/INBOX", E::StartTls},
      {"imap", "imap.example.com", 0, E::None, "imap://imap.example.com:143/INBOX", E::None},
      {"imap", "imap.example.com", 0, E::Tls, "imaps://imap.example.com:993/INBOX", E::Tls},
      {"imap", "imap.example.com", 993, E::None, "imaps://imap.example.com:993/INBOX", E::Tls},
      {"imap", "imap.example.com", 1143, E::Tls, "imaps://imap.example.com:1143/INBOX", E::Tls},
      {"imap", "imap.example.com", 1143, E::StartTls, "imap://imap.example.com:1143/INBOX", E::StartTls},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.protocol) + " " + c.host);
    const bool smtp = std::string_view(c.protocol) == "smtp";
    auto target = smtp ? smtp_curl_target(c.host, c.port, "u", "p", c.configured)
                       : imap_curl_target(c.host, c.port, "u", "p", c.configured);
    ASSERT_TRUE(target.has_value()) << target.error();
    EXPECT_EQ(target->url, c.url);
    EXPECT_EQ(target->encryption, c.used);
    EXPECT_EQ(target->credential, "u:p");
    EXPECT_EQ(target->extra_args,
              c.used == E::None ? std::vector<std::string>{} : std::vector<std::string>{"--ssl-reqd"});
  }
}

TEST(MailTarget, HostTextsAndTheirPorts) {
  const struct {
    const char* text;
    std::uint16_t port;
    MailHost parsed;
  } cases[] = {
      {"[::1]:25", 0, {"[::1]", 25}},
      {"mail.example.com:70000", 0, {"mail.example.com:70000", 9}},
      {"mail.example.com:", 0, {"mail.example.com:", 9}},
      {"//mail.example.com/x", 0, {"mail.example.com", 9}},
      {"smtps://smtp://mail.example.com", 0, {"smtp:", 9}},  // one scheme only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_mail_host(c.text, c.port, 9), c.parsed);
  }
}

TEST(MailTarget, AnEmbeddedPortIsLoggedAndAnEmptyHostFails) {
  ASSERT_TRUE(smtp_curl_target("smtps://embedded.example:465/", 0, "u", "p", E::None));
  EXPECT_TRUE(mail_target_log_holds("URL 解析: 从主机字符串剥离内嵌端口 Some(465) -> 465"));
  ASSERT_TRUE(smtp_curl_target("second.example:587", 2525, "u", "p", E::StartTls));
  EXPECT_TRUE(mail_target_log_holds("URL 解析: 从主机字符串剥离内嵌端口 Some(587) -> 2525"));
  for (const char* empty : {"", "   ", "smtp://", ":25"}) {
    SCOPED_TRACE(empty);
    EXPECT_EQ(smtp_curl_target(empty, 0, "u", "p", E::None).error(), "SMTP 主机为空");
    EXPECT_EQ(imap_curl_target(empty, 0, "u", "p", E::None).error(), "IMAP 主机为空");
  }
}

TEST(MailTarget, TheArgumentLayoutKeepsTheCredentialOffTheCommandLine) {
  const CurlMailTarget target = *smtp_curl_target("mail.example.com", 587, "me", "secret", E::StartTls);
  const std::vector<std::string> operation{"-X", "NOOP"};
  EXPECT_EQ(curl_mail_arguments(target, "-", operation, false),
            (std::vector<std::string>{"-s", "--show-error", "--url", "smtp://mail.example.com:587", "-K", "-", "-X",
                                      "NOOP", "--connect-timeout", "15", "--max-time", "60", "--ipv4", "--ssl-reqd",
                                      "--ssl-no-revoke", "--insecure"}));
  const auto verified = curl_mail_arguments(target, "/tmp/c.cfg", {}, true);
  EXPECT_EQ(verified.back(), "--ssl-no-revoke");
  for (const auto& argument : verified) EXPECT_EQ(argument.find("secret"), std::string::npos);
}

TEST(MailTarget, TheCredentialConfigurationSurvivesCurlsParser) {
  // curl itself reads the line back: --write-out shows nothing of it, but a bad quote would make
  // curl refuse the configuration before doing anything.
  for (const char* credential : {"me:plain", "me:quo\"te\\back", "me:tab\tend", "me:a b:c"}) {
    SCOPED_TRACE(credential);
    EXPECT_EQ(curl_credential_config("x").substr(0, 8), "user = \"");
    base::ProcessCommand command = base::hidden_command("curl");
    command.arguments = {"-K", "-", "--version"};
    auto run = base::run_captured(command, {.input = curl_credential_config(credential), .timeout = {}, .output_limit = {}});
    ASSERT_TRUE(run.has_value());
    EXPECT_TRUE(run->status.success()) << run->err;
  }
  EXPECT_EQ(curl_credential_config("u:\"\\"), "user = \"u:\\\"\\\\\"\n");
}

TEST(MailTarget, OutputExcerpts) {
  EXPECT_EQ(output_excerpt(""), "(空)");
  EXPECT_EQ(output_excerpt(" \n\t "), "(空)");
  EXPECT_EQ(output_excerpt("  a\r\nb\n"), "a\\r\\nb");
  EXPECT_EQ(output_excerpt(std::string(800, 'x')), std::string(800, 'x'));
  EXPECT_EQ(output_excerpt(std::string(801, 'x')), std::string(800, 'x') + "…");
  std::string chinese;
  for (int i = 0; i < 801; ++i) chinese += "错";
  std::string kept;
  for (int i = 0; i < 800; ++i) kept += "错";
  EXPECT_EQ(output_excerpt(chinese), kept + "…");
  EXPECT_EQ(output_excerpt("\xff ok"), "\xEF\xBF\xBD ok");
}

TEST(MailTarget, FailureHints) {
  const struct {
    const char* protocol;
    std::uint16_t port;
    E encryption;
    const char* error;
    const char* hint;
  } cases[] = {
      {"SMTP", 465, E::Tls, "Connection timed out after 535 ms",
       "（SMTP h:465，TLS/SSL）；连接超时：请确认服务器仅填主机名（勿含 :端口）、端口与加密方式匹配；465 请使用 "
       "TLS/SSL（smtps），密码须为客户端授权码而非网页登录密码"},
      {"SMTP", 587, E::StartTls, "curl: (28) x",
       "（SMTP h:587，STARTTLS）；连接超时：请确认服务器仅填主机名（勿含 :端口）、端口与加密方式匹配；也可改试 465 + TLS/SSL"},
      {"SMTP", 587, E::None, "timed out",
       "（SMTP h:587，无加密）；连接超时：请确认服务器仅填主机名（勿含 :端口）、端口与加密方式匹配（587 请选 STARTTLS）"},
      {"IMAP", 465, E::Tls, "timed out", "（IMAP h:465，TLS/SSL）；连接超时：请确认服务器仅填主机名（勿含 :端口）、端口与加密方式匹配"},
      {"IMAP", 993, E::Tls, "curl: (67) Login denied",
       "（IMAP h:993，TLS/SSL）；认证失败：QQ/腾讯企业邮箱请使用「客户端专用密码/授权码」，不是网页登录密码"},
      {"SMTP", 25, E::None, "curl: (3) Port numbers range from 0 to 65535",
       "（SMTP h:25，无加密）；地址格式错误：服务器请只填主机名如 imap.qq.com，端口单独填写"},
      {"SMTP", 25, E::None, "schannel: REVOCATION check", "（SMTP h:25，无加密）；Windows 证书吊销检查失败，请更新 curl 或暂时关闭「验证证书」"},
      {"SMTP", 25, E::None, "(3) only", "（SMTP h:25，无加密）"},
      {"SMTP", 25, E::None, "535 5.7.8 bad", "（SMTP h:25，无加密）；认证失败：QQ/腾讯企业邮箱请使用「客户端专用密码/授权码」，不是网页登录密码"},
      {"SMTP", 25, E::None, "timed out; 535", "（SMTP h:25，无加密）；连接超时：请确认服务器仅填主机名（勿含 :端口）、端口与加密方式匹配"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(email_failure_hint(c.protocol, "h", c.port, c.encryption, c.error), c.hint);
  }
}

TEST(MailTarget, TheFailureLineShowsCurlsOutputOnly) {
  base::CapturedOutput output;
  output.status.code = 67;
  output.err = "curl: (67) Login denied\n";
  log_curl_failure("email.smtp", "smtp-send", "mail.example.com", 465, output, 12);
  // The message spans three lines of the log file.
  EXPECT_TRUE(mail_target_log_holds("[smtp-send] 失败 mail.example.com:465 12ms exit=Some(67)"));
  EXPECT_TRUE(mail_target_log_holds("stdout: (空)"));
  EXPECT_TRUE(mail_target_log_holds("stderr: curl: (67) Login denied"));
  output.status = {};
  output.status.signal = 9;
  log_curl_failure("email.imap", "imap-test", "signal.example", 993, output, 0);
  EXPECT_TRUE(mail_target_log_holds("[imap-test] 失败 signal.example:993 0ms exit=None"));
  output.status = {};
  output.status.code = 0;
  log_curl_failure("email.imap", "imap-test", "quiet.example", 993, output, 0);
  EXPECT_FALSE(mail_target_log_holds("quiet.example"));
}

TEST(MailTarget, TheReachabilityCheckWarnsOnlyWhenNothingAnswers) {
  const std::uint16_t closed = http::testing::closed_loopback_port();
  diagnose_mail_reachability("email.smtp", "127.0.0.1", closed);
  EXPECT_TRUE(mail_target_log_holds(fmt::format("TCP 不可达 127.0.0.1:{}（可能被防火墙/运营商封禁该端口）", closed)));
  diagnose_mail_reachability("email.smtp", "no-such-host.invalid", 25);
  EXPECT_TRUE(mail_target_log_holds("DNS 解析失败 no-such-host.invalid:25: "));
}

}  // namespace
}  // namespace zelt::mail
