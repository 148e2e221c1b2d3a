#include "mail/imap_client.hpp"

#include <memory>
#include <optional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/testing/scoped_temp_dir.hpp"
#include "mail/testing/mail_test_servers.hpp"
#include "mail/testing/real_mail_servers.hpp"

namespace zelt::mail {
namespace {

using testing::ScriptedSpeaker;

constexpr const char* kImapUser = "reader@test.example";
constexpr const char* kImapPassword = "pw\"with\\back";
constexpr StreamTimeouts kImapTestTimeouts{std::chrono::seconds(8), std::chrono::seconds(10), std::chrono::seconds(10)};

MailAccount imap_test_account(std::uint16_t port, EmailEncryption encryption) {
  return {"127.0.0.1", port, kImapUser, kImapPassword, encryption, true};
}

// The system's dovecot serves the INBOX; the native client trusts its certificate as the system's
// store would.
class ImapClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = testing::RealMailServers::start({{kImapUser, kImapPassword}});
    ASSERT_TRUE(started) << started.error();
    servers_ = std::move(*started);
    trust_.emplace("SSL_CERT_FILE", servers_->certificate().string());
  }
  std::unique_ptr<testing::RealMailServers> servers_;
  std::optional<zelt::testing::ScopedEnv> trust_;
};

TEST_F(ImapClientTest, FetchesInEveryTransportAndLeavesTheMessageUnseen) {
  servers_->deliver(kImapUser, "Subject: hi\r\n\r\nbody\r\n");
  const struct {
    const char* what;
    std::uint16_t port;
    EmailEncryption encryption;
  } cases[] = {
      {"plain", servers_->imap_port(), EmailEncryption::None},
      {"STARTTLS", servers_->imap_port(), EmailEncryption::StartTls},
      {"TLS at once on another port", servers_->imaps_port(), EmailEncryption::Tls},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto fetched =
        imap_session(imap_test_account(c.port, c.encryption), "1", WholeMessage::No, kImapTestTimeouts);
    ASSERT_TRUE(fetched.has_value()) << fetched.error() << servers_->logs();
    EXPECT_EQ(*fetched, "Subject: hi\r\n\r\nbody\r\n");
  }
  EXPECT_EQ(servers_->seen_count(kImapUser), 0u);
}

TEST_F(ImapClientTest, AnUntrustedCertificateFailsTheHandshake) {
  servers_->deliver(kImapUser, "x\r\n");
  zelt::testing::ScopedTempDir empty;
  zelt::testing::ScopedEnv untrusted("SSL_CERT_FILE", (empty.path() / "none.pem").string());
  const auto account = imap_test_account(servers_->imaps_port(), EmailEncryption::Tls);
  const auto fetched = imap_session(account, "1", WholeMessage::No, kImapTestTimeouts);
  ASSERT_FALSE(fetched.has_value());
  EXPECT_TRUE(fetched.error().starts_with("TLS 握手失败: ")) << fetched.error();
  MailAccount unchecked = account;
  unchecked.verify_cert = false;
  EXPECT_TRUE(imap_session(unchecked, "1", WholeMessage::No, kImapTestTimeouts).has_value());
}

// A listing reads the first half mebibyte only; an attachment download asks for the rest, so a
// large attachment is never cut off.
TEST_F(ImapClientTest, TheFirstFormIsCutAtHalfAMebibyteUnlessTheWholeMessageIsNeeded) {
  std::string big = "Subject: big\r\n\r\n";
  while (big.size() < 600000) big += std::string(98, 'm') + "\r\n";
  servers_->deliver(kImapUser, big);
  const auto account = imap_test_account(servers_->imap_port(), EmailEncryption::None);
  const auto listed = imap_session(account, "1", WholeMessage::No, kImapTestTimeouts);
  ASSERT_TRUE(listed.has_value()) << listed.error();
  EXPECT_EQ(listed->size(), 524288u);
  const auto whole = imap_session(account, "1", WholeMessage::Yes, kImapTestTimeouts);
  ASSERT_TRUE(whole.has_value()) << whole.error();
  EXPECT_EQ(*whole, big);
}

TEST_F(ImapClientTest, RefusalsOfTheRealServer) {
  MailAccount wrong = imap_test_account(servers_->imap_port(), EmailEncryption::StartTls);
  wrong.password = "nope";
  EXPECT_EQ(imap_session(wrong, "1", WholeMessage::No, kImapTestTimeouts).error(),
            "IMAP 登录失败: A010 NO [AUTHENTICATIONFAILED] Authentication failed.");
  const auto account = imap_test_account(servers_->imap_port(), EmailEncryption::None);
  EXPECT_EQ(imap_session(account, "99", WholeMessage::No, kImapTestTimeouts).error(),
            "IMAP 原生拉取失败: IMAP FETCH 无字面量正文（命令: UID FETCH 99 (RFC822)）");
  EXPECT_EQ(imap_session(account, "99", WholeMessage::Yes, kImapTestTimeouts).error(),
            "IMAP 原生拉取失败: IMAP FETCH 无字面量正文（命令: UID FETCH 99 (BODY.PEEK[]<0.26214400>)）");
}

// A message number that carries a further IMAP command is refused before anything is sent, and
// the real server's INBOX is untouched by it.
TEST_F(ImapClientTest, AnInjectedCommandInTheMessageNumberIsRefused) {
  servers_->deliver(kImapUser, "Subject: keep\r\n\r\nbody\r\n");
  const auto account = imap_test_account(servers_->imap_port(), EmailEncryption::None);
  for (const char* uid : {"1 STORE 1 +FLAGS (\\Seen)", "1\r\nA2 STORE 1 +FLAGS (\\Deleted)\r\nA3 EXPUNGE"}) {
    SCOPED_TRACE(uid);
    EXPECT_EQ(imap_session(account, uid, WholeMessage::No, kImapTestTimeouts).error(),
              fmt::format("无效的邮件 UID: {}", uid));
  }
  EXPECT_EQ(servers_->messages(kImapUser).size(), 1u);
  EXPECT_EQ(servers_->seen_count(kImapUser), 0u);
  EXPECT_TRUE(imap_session(account, "1", WholeMessage::No, kImapTestTimeouts).has_value());
}

TEST(ImapClientInput, OutsideTextNeverAddsACommand) {
  ScriptedSpeaker speaker("* OK ready\r\n", [](const std::string&) { return std::optional<std::string>(); });
  for (const char* uid : {"1 STORE", "1\r\nA2 EXPUNGE", "", "１"}) {
    SCOPED_TRACE(uid);
    EXPECT_EQ(imap_session(imap_test_account(speaker.port(), EmailEncryption::None), uid, WholeMessage::No).error(),
              fmt::format("无效的邮件 UID: {}", uid));
  }
  MailAccount account = imap_test_account(speaker.port(), EmailEncryption::None);
  account.password = "a\r\nA1 DELETE INBOX";
  EXPECT_EQ(imap_session(account, "1", WholeMessage::No).error(), "IMAP 用户名或密码不能包含换行或空字符");
  EXPECT_TRUE(speaker.lines().empty());
  EXPECT_EQ(imap_quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
}

// A scripted server: LOGIN and SELECT pass, each FETCH tag gets the reply `fetch` gives for it.
std::optional<std::string> imap_script_reply(const std::string& line,
                                             const std::function<std::string(const std::string& tag)>& fetch) {
  const std::string tag = line.substr(0, line.find(' '));
  if (line.find(" LOGIN ") != std::string::npos) return tag + " OK LOGIN done\r\n";
  if (line.find(" SELECT ") != std::string::npos) return "* 1 EXISTS\r\n" + tag + " OK SELECT done\r\n";
  if (line.find(" LOGOUT") != std::string::npos) return "* BYE\r\n" + tag + " OK LOGOUT done\r\n";
  if (line.find(" UID FETCH ") != std::string::npos) return fetch(tag);
  return tag + " BAD unexpected\r\n";
}

TEST(ImapClientScript, GreetingsLiteralsAndTaggedReplies) {
  const std::string body(5000, 'b');
  const struct {
    const char* what;
    const char* greeting;
    std::function<std::string(const std::string&)> fetch;
    std::string expected;  // the octets, or "error: " and the error text
  } cases[] = {
      {"a greeting without OK", "* PREAUTH ready\r\n", nullptr, "error: IMAP 欢迎失败: * PREAUTH ready\r\n"},
      {"the first FETCH refused", "* OK ready\r\n", [](const std::string& tag) { return tag + " NO no such message\r\n"; },
       "error: IMAP 原生拉取失败: IMAP FETCH 失败: A100 NO no such message"},
      {"a header literal and a body literal", "* OK ready\r\n",
       [&](const std::string& tag) {
         return fmt::format("* 1 FETCH (BODY[HEADER] {{300}}\r\n{} BODY[] {{5000}}\r\n{})\r\n{} OK done\r\n",
                            std::string(300, 'h'), body, tag);
       },
       body},
      {"an empty literal, then a non-synchronising one", "* OK ready\r\n",
       [&](const std::string& tag) {
         if (tag == "A100") return tag + " OK empty\r\n";
         if (tag == "A101") return fmt::format("* 1 FETCH (BODY[] {{0}}\r\n)\r\n{} OK done\r\n", tag);
         return fmt::format("* 1 FETCH (RFC822 {{5000+}}\r\n{})\r\n{} OK done\r\n", body, tag);
       },
       body},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedSpeaker speaker(c.greeting, [&](const std::string& line) { return imap_script_reply(line, c.fetch); });
    const auto fetched =
        imap_session(imap_test_account(speaker.port(), EmailEncryption::None), "7", WholeMessage::No, kImapTestTimeouts);
    EXPECT_EQ(fetched ? *fetched : "error: " + fetched.error(), c.expected);
    const auto lines = speaker.lines();
    if (c.fetch) {
      ASSERT_GE(lines.size(), 3u);
      EXPECT_EQ(lines[0], "A010 LOGIN \"reader@test.example\" \"pw\\\"with\\\\back\"");
      EXPECT_EQ(lines[1], "A020 SELECT INBOX");
      EXPECT_EQ(lines[2], "A100 UID FETCH 7 (BODY.PEEK[]<0.524288>)");
      EXPECT_EQ(lines.back(), "A099 LOGOUT");
    }
  }
}

TEST(ImapClientScript, ASilentFetchTimesOutAndTheNextFormFollows) {
  ScriptedSpeaker speaker("* OK ready\r\n", [](const std::string& line) {
    return imap_script_reply(line, [](const std::string& tag) {
      if (tag == "A100") return std::string();  // never answers
      return fmt::format("* 1 FETCH (BODY[] {{4}}\r\nlate)\r\n{} OK done\r\n", tag);
    });
  });
  const StreamTimeouts short_read{std::chrono::seconds(8), std::chrono::milliseconds(300), std::chrono::seconds(5)};
  const auto fetched = imap_session(imap_test_account(speaker.port(), EmailEncryption::None), "3", WholeMessage::No, short_read);
  ASSERT_TRUE(fetched.has_value()) << fetched.error();
  EXPECT_EQ(*fetched, "late");
  const auto lines = speaker.lines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[3], "A101 UID FETCH 3 (BODY.PEEK[])");
}

TEST(ImapClientLines, LiteralMarkersAndTaggedStatus) {
  const struct {
    const char* line;
    std::optional<std::size_t> size;
  } literals[] = {{"* 1 FETCH (BODY[] {5000}\r\n", 5000}, {"{12+}", 12}, {"{ 7 }", 7}, {"{0}", 0},
                  {"{x}", std::nullopt}, {"{5", std::nullopt}, {"no marker", std::nullopt},
                  {"{1} then {2}", 2}};
  for (const auto& c : literals) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(literal_size(c.line), c.size);
  }
  EXPECT_EQ(tagged_status("A010 OK done\r\n", "A010"), "OK");
  EXPECT_EQ(tagged_status("  A010 BAD x", "A010"), "BAD");
  EXPECT_EQ(tagged_status("A010 ok", "A010"), std::nullopt);
  EXPECT_EQ(tagged_status("* OK", "A010"), std::nullopt);
  EXPECT_EQ(tagged_status("A010", "A010"), std::nullopt);
}

TEST(ImapClientLines, AClosedConnectionAndAnUnreachableServer) {
  testing::LoopbackServer silent([](testing::ServerConnection&) {});
  EXPECT_EQ(imap_session(imap_test_account(silent.port(), EmailEncryption::None), "1", WholeMessage::No).error(),
            "IMAP 连接已关闭");
  EXPECT_EQ(imap_session({"no-such-host.invalid", 143, "u", "p", EmailEncryption::None, true}, "1", WholeMessage::No)
                .error()
                .substr(0, 43),
            "DNS 解析失败 no-such-host.invalid:143: ");
  EXPECT_EQ(imap_session({"  ", 143, "u", "p", EmailEncryption::None, true}, "1", WholeMessage::No).error(), "IMAP 主机为空");
}

}  // namespace
}  // namespace zelt::mail
