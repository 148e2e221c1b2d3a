#include "mail/smtp_client.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/testing/scoped_temp_dir.hpp"
#include "mail/testing/mail_test_servers.hpp"
#include "mail/testing/real_mail_servers.hpp"

namespace zelt::mail {
namespace {

using testing::ScriptedSpeaker;

constexpr const char* kProbeUser = "probe@test.example";
constexpr const char* kProbePassword = "s3cr\"et\\";
constexpr StreamTimeouts kSmtpTestTimeouts{std::chrono::seconds(8), std::chrono::seconds(10), std::chrono::seconds(10)};

// The probe logs in to the system's postfix (dovecot checks the password) in every transport, and
// a wrong password is refused by the server.
TEST(SmtpClient, LogsInOverStartTlsAndTls) {
  auto started = testing::RealMailServers::start({{kProbeUser, kProbePassword}});
  ASSERT_TRUE(started) << started.error();
  const auto& servers = *started;
  zelt::testing::ScopedEnv trust("SSL_CERT_FILE", servers->certificate().string());
  const struct {
    const char* what;
    std::uint16_t port;
    EmailEncryption encryption;
  } cases[] = {{"plain", servers->smtp_port(), EmailEncryption::None},
               {"STARTTLS", servers->smtp_port(), EmailEncryption::StartTls},
               {"TLS at once on another port", servers->smtps_port(), EmailEncryption::Tls}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto probed = smtp_send("127.0.0.1", c.port, kProbeUser, kProbePassword, c.encryption, true, kSmtpTestTimeouts);
    EXPECT_TRUE(probed.has_value()) << probed.error() << servers->logs();
  }
  const auto refused =
      smtp_send("127.0.0.1", servers->smtp_port(), kProbeUser, "wrong", EmailEncryption::StartTls, true, kSmtpTestTimeouts);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("535"), std::string::npos) << refused.error();
  EXPECT_TRUE(servers->messages(kProbeUser).empty());  // the probe sends no mail
}

// Replies by the command a line starts with; a command without an entry gets "500 ?".
ScriptedSpeaker::Reply smtp_script(std::vector<std::pair<std::string, std::string>> replies) {
  return [replies = std::move(replies)](const std::string& line) -> std::optional<std::string> {
    for (const auto& [start, reply] : replies)
      if (line.starts_with(start)) {
        if (reply == "close") return std::nullopt;
        return reply;
      }
    return std::string("500 ?\r\n");
  };
}

TEST(SmtpClient, ScriptedRepliesAndRefusals) {
  const std::string ehlo = "250-host\r\n250-AUTH PLAIN LOGIN\r\n250 OK\r\n";
  const struct {
    const char* what;
    const char* greeting;
    std::vector<std::pair<std::string, std::string>> replies;
    const char* result;  // "" for success
    const char* last_line;
  } cases[] = {
      {"a refused greeting", "554 no service\r\n", {}, "SMTP 欢迎 失败 (554): 554 no service", nullptr},
      {"AUTH PLAIN refused, AUTH LOGIN accepted, QUIT 221",
       "220 hi\r\n",
       {{"EHLO", ehlo}, {"AUTH PLAIN", "504 not here\r\n"}, {"AUTH LOGIN", "334 VXNlcm5hbWU6\r\n"},
        {"cHJvYmVAdGVzdC5leGFtcGxl", "334 UGFzc3dvcmQ6\r\n"}, {"czNjciJldFw=", "235 ok\r\n"}, {"QUIT", "221 bye\r\n"}},
       "", "QUIT"},
      {"a wrong password refused twice, no QUIT",
       "220 hi\r\n",
       {{"EHLO", ehlo}, {"AUTH PLAIN", "535 5.7.8 bad credentials\r\n"}, {"AUTH LOGIN", "334 VXNlcm5hbWU6\r\n"},
        {"cHJvYmVAdGVzdC5leGFtcGxl", "334 UGFzc3dvcmQ6\r\n"}, {"czNjciJldFw=", "535 5.7.8 bad credentials\r\n"}},
       "AUTH LOGIN 失败 (535): 535 5.7.8 bad credentials", "czNjciJldFw="},
      {"the user name refused", "220 hi\r\n",
       {{"EHLO", ehlo}, {"AUTH PLAIN", "504 no\r\n"}, {"AUTH LOGIN", "334 VXNlcm5hbWU6\r\n"}, {"cHJv", "535 who\r\n"}},
       "AUTH LOGIN 用户名 失败 (535): 535 who", nullptr},
      {"a close after the greeting", "220 hi\r\n", {{"EHLO", "close"}}, "SMTP 连接已关闭", nullptr},
      {"a reply of two digits", "220 hi\r\n", {{"EHLO", "25\r\n"}}, "无效 SMTP 响应: 25", nullptr},
      {"a reply without digits", "220 hi\r\n", {{"EHLO", "abc\r\n"}}, "无效 SMTP 响应: abc", nullptr},
      {"three digits alone end a reply, QUIT 250", "220 hi\r\n",
       {{"EHLO", "250\r\n"}, {"AUTH PLAIN", "235\r\n"}, {"QUIT", "250 bye\r\n"}}, "", "QUIT"},
      {"QUIT refused", "220 hi\r\n", {{"EHLO", "250\r\n"}, {"AUTH PLAIN", "235\r\n"}, {"QUIT", "451 later\r\n"}},
       "QUIT 失败 (451): 451 later", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedSpeaker speaker(c.greeting, smtp_script(c.replies));
    const auto probed =
        smtp_send("127.0.0.1", speaker.port(), kProbeUser, kProbePassword, EmailEncryption::None, true, kSmtpTestTimeouts);
    EXPECT_EQ(probed ? std::string() : probed.error(), c.result);
    const auto lines = speaker.lines();
    if (c.last_line) {
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back(), c.last_line);
    }
    if (!lines.empty()) {
      EXPECT_EQ(lines.front(), "EHLO pelora-zelt");
    }
  }
}

TEST(SmtpClient, AMultiLineReplyKeepsEveryLine) {
  ScriptedSpeaker speaker("220-first\r\n220 second\r\n", smtp_script({{"EHLO", "250-host\r\n250-AUTH PLAIN LOGIN\r\n250 OK\r\n"}}));
  auto socket = tcp_connect("127.0.0.1", speaker.port(), kSmtpTestTimeouts);
  ASSERT_TRUE(socket.has_value()) << socket.error();
  MailStream stream = MailStream::plain(std::move(*socket));
  EXPECT_EQ(read_smtp_reply(stream).value(), (SmtpReply{220, "220-first | 220 second"}));
  EXPECT_EQ(smtp_command(stream, "EHLO pelora-zelt").value(), (SmtpReply{250, "250-host | 250-AUTH PLAIN LOGIN | 250 OK"}));
  EXPECT_TRUE(expect_reply_code({250, "250 OK"}, 250, "EHLO").has_value());
  EXPECT_EQ(expect_reply_code({550, "550 no"}, 250, "EHLO").error(), "EHLO 失败 (550): 550 no");
}

TEST(SmtpClient, ProtocolBreakingCredentialsAreRefusedBeforeConnecting) {
  ScriptedSpeaker speaker("220 hi\r\n", smtp_script({}));
  EXPECT_EQ(smtp_send("127.0.0.1", speaker.port(), "u\r\nRSET", "p", EmailEncryption::None, true).error(),
            "SMTP 用户名或密码不能包含换行或空字符");
  EXPECT_EQ(smtp_send("127.0.0.1", speaker.port(), "u", std::string_view("p\0q", 3), EmailEncryption::None, true).error(),
            "SMTP 用户名或密码不能包含换行或空字符");
  EXPECT_TRUE(speaker.lines().empty());
}

}  // namespace
}  // namespace zelt::mail
