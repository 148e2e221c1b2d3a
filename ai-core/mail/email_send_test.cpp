#include "mail/email_send.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/secret_guard/binary_text.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "log/log.hpp"
#include "mail/testing/real_mail_servers.hpp"

namespace zelt::mail {
namespace {

using testing::RealMailServers;

constexpr const char* kSendUser = "agent@test.example";
constexpr const char* kSendPassword = "pa\"ss\\word";  // curl's configuration quoting must keep both

// The boundary a Content-Type line of `kind` names in `data`.
std::string email_send_boundary(const std::string& data, std::string_view kind) {
  const std::string marker = fmt::format("Content-Type: {}; boundary=\"", kind);
  const std::size_t at = data.find(marker);
  if (at == std::string::npos) return {};
  const std::size_t start = at + marker.size();
  return data.substr(start, data.find('"', start) - start);
}

// A delivered message as the client sent it: the maildir keeps lines with a bare line feed and
// the servers add trace and missing headers (Return-Path, Delivered-To, Received, Message-Id,
// Date), which are taken out again.
std::string as_sent(const std::string& delivered) {
  std::string out;
  bool in_headers = true;
  bool skipping = false;
  std::size_t from = 0;
  while (from < delivered.size()) {
    std::size_t end = delivered.find('\n', from);
    if (end == std::string::npos) end = delivered.size();
    const std::string line = delivered.substr(from, end - from);
    from = end + 1;
    if (in_headers) {
      if (line.empty()) {
        in_headers = false;
      } else if (line[0] == ' ' || line[0] == '\t') {
        if (skipping) continue;
      } else {
        skipping = false;
        for (const char* added : {"Return-Path:", "Delivered-To:", "X-Original-To:", "Received:", "Message-Id:", "Date:"})
          skipping |= line.starts_with(added);
        if (skipping) continue;
      }
    }
    out += line + "\r\n";
  }
  return out;
}

// Mail goes out through the system's postfix on loopback and lands in the recipients' maildirs.
class EmailSendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<testing::MailboxUser> users = {{kSendUser, kSendPassword}};
    for (const char* recipient : {"boss", "copy", "a", "b", "hidden"})
      users.push_back({fmt::format("{}@test.example", recipient), ""});
    auto started = RealMailServers::start(std::move(users));
    ASSERT_TRUE(started) << started.error();
    servers_ = std::move(*started);
  }

  MailAccount account() const {
    return {"127.0.0.1", servers_->smtp_port(), kSendUser, kSendPassword, EmailEncryption::StartTls, false};
  }
  OutgoingMail mail() const {
    OutgoingMail m;
    m.from = "Agent <agent@test.example>";
    m.to = "boss@test.example";
    m.subject = "日报";
    m.body = "第一行\n第二行";
    return m;
  }
  std::string write_file(const std::string& name, const std::string& content) {
    const auto path = dir_.path() / name;
    zelt::testing::write_file(path, content);
    return path.string();
  }
  // The one message `address` received, as it was sent.
  std::string only_delivery(std::string_view address = "boss@test.example") const {
    const auto delivered = servers_->wait_for_messages(address, 1);
    EXPECT_EQ(delivered.size(), 1u) << servers_->logs();
    return delivered.empty() ? std::string() : as_sent(delivered.front());
  }

  std::unique_ptr<RealMailServers> servers_;
  zelt::testing::ScopedTempDir dir_;
};

constexpr std::string_view kSendHeaders =
    "From: Agent <agent@test.example>\r\nTo: boss@test.example\r\nSubject: 日报\r\nMIME-Version: 1.0\r\n";

TEST_F(EmailSendTest, APlainMailHasExactlyItsHeadersAndCrLfLines) {
  const auto sent = send_email_message(account(), mail());
  ASSERT_TRUE(sent.has_value()) << sent.error();
  EXPECT_EQ(*sent, fmt::format("邮件已通过 SMTP (127.0.0.1:{}) 发送至 boss@test.example", servers_->smtp_port()));
  const std::string delivered = servers_->wait_for_messages("boss@test.example", 1).at(0);
  EXPECT_TRUE(delivered.starts_with("Return-Path: <agent@test.example>\n")) << delivered;
  EXPECT_NE(delivered.find("Delivered-To: boss@test.example\n"), std::string::npos) << delivered;
  EXPECT_EQ(as_sent(delivered),
            std::string(kSendHeaders) + "Content-Type: text/plain; charset=utf-8\r\n\r\n第一行\r\n第二行\r\n");
}

TEST_F(EmailSendTest, AnHtmlBodyAloneIsOnePartOfAMixedMessage) {
  OutgoingMail m = mail();
  m.body.clear();
  m.html_body = "<p>你好</p>";
  m.cc = " copy@test.example ";
  ASSERT_TRUE(send_email_message(account(), m).has_value());
  const auto data = only_delivery();
  const std::string mixed = email_send_boundary(data, "multipart/mixed");
  ASSERT_TRUE(mixed.starts_with("----=_Zelt Agent_")) << data;
  EXPECT_EQ(data, fmt::format("From: Agent <agent@test.example>\r\nTo: boss@test.example\r\nCc: copy@test.example\r\n"
                              "Subject: 日报\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"{0}\"\r\n\r\n"
                              "This is a multi-part message in MIME format.\r\n--{0}\r\n"
                              "Content-Type: text/html; charset=utf-8\r\n\r\n<p>你好</p>\r\n--{0}--\r\n",
                              mixed));
  EXPECT_EQ(only_delivery("copy@test.example"), data) << "the copy went to its own mailbox";
}

TEST_F(EmailSendTest, PlainAndHtmlTogetherAreAnAlternativeInsideTheMixedPart) {
  OutgoingMail m = mail();
  m.html_body = "<b>x</b>";
  ASSERT_TRUE(send_email_message(account(), m).has_value());
  const auto data = only_delivery();
  const std::string mixed = email_send_boundary(data, "multipart/mixed");
  const std::string alternative = email_send_boundary(data, "multipart/alternative");
  ASSERT_TRUE(alternative.starts_with("----=_Alt_")) << data;
  EXPECT_NE(mixed, alternative);
  EXPECT_EQ(data, fmt::format("{0}Content-Type: multipart/mixed; boundary=\"{1}\"\r\n\r\n"
                              "This is a multi-part message in MIME format.\r\n--{1}\r\n"
                              "Content-Type: multipart/alternative; boundary=\"{2}\"\r\n\r\n--{2}\r\n"
                              "Content-Type: text/plain; charset=utf-8\r\n\r\n第一行\r\n第二行\r\n--{2}\r\n"
                              "Content-Type: text/html; charset=utf-8\r\n\r\n<b>x</b>\r\n--{2}--\r\n--{1}--\r\n",
                              kSendHeaders, mixed, alternative));
}

TEST_F(EmailSendTest, AttachmentsAreBase64PartsInLinesOf76) {
  std::string binary;
  for (int i = 0; i < 100; ++i) binary += static_cast<char>(i * 7);
  OutgoingMail m = mail();
  m.attachments = {write_file("报告.txt", "hello"), write_file("data.bin", binary)};
  const auto sent = send_email_message(account(), m);
  ASSERT_TRUE(sent.has_value()) << sent.error();
  EXPECT_TRUE(sent->ends_with("发送至 boss@test.example + 2 个附件")) << *sent;
  const auto data = only_delivery();
  const std::string mixed = email_send_boundary(data, "multipart/mixed");
  const std::string encoded = secret_guard::base64_encode(binary);
  ASSERT_EQ(encoded.size(), 136u);
  EXPECT_EQ(data, fmt::format("{0}Content-Type: multipart/mixed; boundary=\"{1}\"\r\n\r\n"
                              "This is a multi-part message in MIME format.\r\n--{1}\r\n"
                              "Content-Type: text/plain; charset=utf-8\r\n\r\n第一行\r\n第二行\r\n"
                              "\r\n--{1}\r\nContent-Type: application/octet-stream; name=\"报告.txt\"\r\n"
                              "Content-Disposition: attachment; filename=\"报告.txt\"\r\nContent-Transfer-Encoding: base64\r\n"
                              "Content-Length: 5\r\n\r\naGVsbG8=\r\n"
                              "\r\n--{1}\r\nContent-Type: application/octet-stream; name=\"data.bin\"\r\n"
                              "Content-Disposition: attachment; filename=\"data.bin\"\r\nContent-Transfer-Encoding: base64\r\n"
                              "Content-Length: 100\r\n\r\n{2}\r\n{3}\r\n--{1}--\r\n",
                              kSendHeaders, mixed, encoded.substr(0, 76), encoded.substr(76)));
}

TEST_F(EmailSendTest, BccAndEveryRecipientGoIntoTheEnvelopeOnly) {
  OutgoingMail m = mail();
  m.to = "a@test.example; Second <b@test.example>,, , ";
  m.bcc = "hidden@test.example";
  ASSERT_TRUE(send_email_message(account(), m).has_value());
  for (const char* recipient : {"a@test.example", "b@test.example", "hidden@test.example"}) {
    SCOPED_TRACE(recipient);
    const std::string delivery = only_delivery(recipient);
    EXPECT_EQ(delivery.find("hidden"), std::string::npos);
    EXPECT_EQ(delivery.find("Bcc"), std::string::npos);
  }
}

TEST_F(EmailSendTest, ABigAttachmentIsSentWithAWarning) {
  OutgoingMail m = mail();
  m.attachments = {write_file("big.bin", std::string(6 * 1048576, 'z'))};
  ASSERT_TRUE(send_email_message(account(), m).has_value());
  bool warned = false;
  for (const auto& line : log::read_main_log_tail(50)) warned |= line.find("大附件 big.bin: 6.0 MB，发送可能较慢") != std::string::npos;
  EXPECT_TRUE(warned);
  EXPECT_NE(only_delivery().find("Content-Length: 6291456\r\n"), std::string::npos);
}

TEST_F(EmailSendTest, FailuresBeforeTheNetworkStartNoCurl) {
  const std::string missing = (dir_.path() / "missing.pdf").string();
  const struct {
    const char* what;
    OutgoingMail mail;
    std::string error;
  } cases[] = {
      {"a subject with a line feed, before any file is read",
       [&] { auto m = mail(); m.subject = "a\nb"; m.attachments = {missing}; return m; }(), "Subject 不能包含换行"},
      {"a carriage return in Bcc", [&] { auto m = mail(); m.bcc = "x@y.zz\r"; return m; }(), "Bcc 不能包含换行"},
      {"an unreadable attachment", [&] { auto m = mail(); m.attachments = {missing}; return m; }(),
       "无法读取附件 " + missing + ": No such file or directory"},
      {"an empty pair of brackets as sender", [&] { auto m = mail(); m.from = "Nobody <>"; return m; }(), "发件人地址无效"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(send_email_message(account(), c.mail).error(), c.error);
  }
  MailAccount no_host = account();
  no_host.host = "  ";
  EXPECT_EQ(send_email_message(no_host, mail()).error(), "SMTP 主机为空");
  EXPECT_TRUE(servers_->messages("boss@test.example").empty());
}

TEST_F(EmailSendTest, AWrongPasswordGivesCurlsErrorWithTheAuthenticationHint) {
  MailAccount wrong = account();
  wrong.password = "nope";
  const auto sent = send_email_message(wrong, mail());
  ASSERT_FALSE(sent.has_value());
  EXPECT_TRUE(sent.error().starts_with("SMTP 发送失败: curl: (67)")) << sent.error();
  EXPECT_TRUE(sent.error().ends_with(fmt::format("（SMTP 127.0.0.1:{}，STARTTLS）；认证失败：QQ/腾讯企业邮箱请使用「客户端专用密码/授权码」，不是网页登录密码",
                                                 servers_->smtp_port())))
      << sent.error();
  EXPECT_EQ(sent.error().find("nope"), std::string::npos);
  EXPECT_TRUE(servers_->messages("boss@test.example").empty());
}

TEST_F(EmailSendTest, EveryTransportSends) {
  const struct {
    const char* what;
    std::uint16_t port;
    EmailEncryption encryption;
  } cases[] = {
      {"plain", servers_->smtp_port(), EmailEncryption::None},
      {"STARTTLS", servers_->smtp_port(), EmailEncryption::StartTls},
      {"TLS at once on another port", servers_->smtps_port(), EmailEncryption::Tls},
  };
  std::size_t count = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MailAccount transport = account();
    transport.port = c.port;
    transport.encryption = c.encryption;
    OutgoingMail m = mail();
    m.subject = c.what;
    const auto sent = send_email_message(transport, m);
    ASSERT_TRUE(sent.has_value()) << sent.error();
    const auto delivered = servers_->wait_for_messages("boss@test.example", ++count);
    ASSERT_EQ(delivered.size(), count) << servers_->logs();
    EXPECT_NE(delivered.back().find(fmt::format("Subject: {}\n", c.what)), std::string::npos) << delivered.back();
  }
}

TEST(EmailSendParts, HeaderValuesAndTheClock) {
  EXPECT_EQ(checked_header_value("To", "  a@b.cc \t").value(), "a@b.cc");
  EXPECT_EQ(checked_header_value("From", "x\ry").error(), "From 不能包含换行");
  const std::string nanos = unix_nanos_text();
  EXPECT_GT(nanos.size(), 18u);
  EXPECT_EQ(nanos.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(envelope_recipients("a@b.cc;;", " , ", "<c@d.ee>"), (std::vector<std::string>{"a@b.cc", "c@d.ee"}));
}

}  // namespace
}  // namespace zelt::mail
