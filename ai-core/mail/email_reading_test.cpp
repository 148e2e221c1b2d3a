#include "mail/email_reading.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/secret_guard/binary_text.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "log/log.hpp"
#include "mail/email_send.hpp"
#include "mail/testing/real_mail_servers.hpp"

namespace zelt::mail {
namespace {

using testing::RealMailServers;

std::string reading_message(std::string_view subject, std::string_view body) {
  return fmt::format("From: Boss <boss@test.example>\r\nSubject: {}\r\nDate: Tue, 2 Jan 2024 08:00:00 +0800\r\n"
                     "Content-Type: text/plain; charset=utf-8\r\n\r\n{}\r\n",
                     subject, body);
}

std::string reading_with_attachment(std::string_view name, std::string_view content) {
  return fmt::format("Subject: files\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\n"
                     "Content-Type: text/plain\r\n\r\nsee attached\r\n--B\r\nContent-Type: application/octet-stream; "
                     "name=\"{0}\"\r\nContent-Disposition: attachment; filename=\"{0}\"\r\nContent-Transfer-Encoding: "
                     "base64\r\n\r\n{1}\r\n--B--\r\n",
                     name, secret_guard::base64_encode(content));
}

// The INBOX is the system's dovecot; mail arrives in it as a delivery would, or through postfix.
class EmailReadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = RealMailServers::start({{"reader@test.example", "pw"}, {"agent@test.example", "smtp-pw"}});
    ASSERT_TRUE(started) << started.error();
    servers_ = std::move(*started);
  }
  MailAccount account() const {
    return {"127.0.0.1", servers_->imap_port(), "reader@test.example", "pw", EmailEncryption::StartTls, false};
  }
  // Puts `message` into the INBOX; its UID (dovecot numbers them from 1 in arrival order).
  std::uint32_t add_message(const std::string& message) {
    servers_->deliver("reader@test.example", message);
    return ++uids_;
  }
  std::size_t seen() const { return servers_->seen_count("reader@test.example"); }

  std::unique_ptr<RealMailServers> servers_;
  std::uint32_t uids_ = 0;
  zelt::testing::ScopedTempDir dir_;
};

TEST_F(EmailReadingTest, EmptySearchesAnswerWithTheirHints) {
  EXPECT_EQ(imap_search_curl(account(), 10, std::nullopt, MailSelection::Unread).value(),
            "没有未读邮件（可用 include_read=true 或 uid 参数读取已读邮件）");
  EXPECT_EQ(imap_search_curl(account(), 10, "  ", MailSelection::All).value(), "收件箱中没有邮件");
}

TEST_F(EmailReadingTest, TheNewestComeFirstAndReadingLeavesThemUnseen) {
  for (int i = 1; i <= 4; ++i) add_message(reading_message(fmt::format("第{}封", i), fmt::format("正文{}", i)));
  const auto listing = imap_search_curl(account(), 2, std::nullopt, MailSelection::Unread);
  ASSERT_TRUE(listing.has_value()) << listing.error();
  EXPECT_TRUE(listing->starts_with("📬 未读邮件（共 4 封，显示 2 封）:\n\n--- UID 4 ---\nDate: Tue, 2 Jan 2024 08:00:00 +0800\n"
                                   "From: Boss <boss@test.example>\nSubject: 第4封\n正文预览:\n正文4\n\n--- UID 3 ---"))
      << *listing;
  EXPECT_EQ(listing->find("UID 2 ---"), std::string::npos);
  const auto one = imap_search_curl(account(), 10, " 1 ", MailSelection::Unread);
  ASSERT_TRUE(one.has_value()) << one.error();
  EXPECT_TRUE(one->starts_with("📬 UID 1（共 1 封，显示 1 封）:\n\n--- UID 1 ---\n")) << *one;
  EXPECT_EQ(seen(), 0u);
  EXPECT_EQ(imap_search_curl(account(), 10, "1 STORE", MailSelection::Unread).error(), "无效的邮件 UID: 1 STORE");
}

TEST_F(EmailReadingTest, CurlAnswersWhenTheNativeClientFails) {
  const std::uint32_t uid = add_message(reading_message("fallback", "via curl"));
  const NativeImapFetch failing = [](const MailAccount&, std::string_view, WholeMessage) {
    return std::expected<std::string, std::string>(std::unexpect, "IMAP 连接已关闭");
  };
  const auto message = fetch_message_raw(account(), std::to_string(uid), WholeMessage::No, failing);
  ASSERT_TRUE(message.has_value()) << message.error();
  EXPECT_EQ(*message, reading_message("fallback", "via curl"));
  int warnings = 0;
  for (const auto& line : log::read_main_log_tail(50))
    warnings += line.find(fmt::format("原生 IMAP UID {} 失败，curl 回退: IMAP 连接已关闭", uid)) != std::string::npos;
  EXPECT_EQ(warnings, 1);
  MailAccount wrong = account();
  wrong.password = "nope";
  const auto failed = fetch_message_raw(wrong, std::to_string(uid), WholeMessage::No, failing);
  EXPECT_TRUE(failed.error().starts_with("未能从 IMAP 拉取邮件正文: IMAP 命令失败: curl: (67)")) << failed.error();
  EXPECT_TRUE(failed.error().ends_with(fmt::format("（原生与 curl 均失败，UID {}）", uid))) << failed.error();
}

TEST_F(EmailReadingTest, AttachmentsAreSavedUpToTheLimitAndReplaced) {
  const std::string limit(kMaxSavedAttachment, 'a');
  const std::uint32_t full = add_message(reading_with_attachment("big.bin", limit));
  const std::uint32_t over = add_message(reading_with_attachment("big.bin", limit + "b"));
  const std::uint32_t text = add_message(reading_with_attachment("日报 1.txt", "第一版"));
  const std::uint32_t inline_only = add_message(reading_message("inline", "只有正文"));
  const std::filesystem::path folder = dir_.path() / "mail-attachments";

  const auto saved = fetch_email_attachment(account(), std::to_string(full), "1", folder);
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(saved->size, kMaxSavedAttachment);
  EXPECT_EQ(saved->path, folder / fmt::format("uid{}-big.bin", full));
  EXPECT_EQ(std::filesystem::file_size(saved->path), kMaxSavedAttachment);
  EXPECT_EQ(saved->preview, std::nullopt);
  EXPECT_EQ(fetch_email_attachment(account(), std::to_string(over), "big", folder).error(),
            "附件过大（20971521 字节，上限 20971520 字节）");

  const auto first = fetch_email_attachment(account(), std::to_string(text), "日报", folder);
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(first->file_name, "___1.txt");
  EXPECT_EQ(first->preview, "[UTF-8 · 文本预览]\n第一版");
  zelt::testing::write_file(first->path, "changed by hand");
  const auto again = fetch_email_attachment(account(), fmt::format(" {} ", text), "1", folder);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(again->path, first->path);
  EXPECT_EQ(zelt::testing::read_file(again->path), "第一版");

  EXPECT_EQ(fetch_email_attachment(account(), std::to_string(inline_only), "1", folder).error(),
            "该邮件无独立附件（正文为内联 HTML/文本，非附件文件）。正文预览:\n只有正文\n"
            "如需完整正文，请再次调用 check_email 或请用户说明要处理的内容。");
  EXPECT_EQ(fetch_email_attachment(account(), " ", "1", folder).error(), "缺少邮件 UID");
  EXPECT_EQ(seen(), 0u);
}

// A mail this program sent through postfix comes back from dovecot with its attachment intact.
TEST_F(EmailReadingTest, ASentAttachmentIsSavedBack) {
  const auto file = dir_.path() / "report.txt";
  zelt::testing::write_file(file, "本周完成 3 项。\n");
  OutgoingMail mail;
  mail.from = "agent@test.example";
  mail.to = "reader@test.example";
  mail.subject = "周报";
  mail.body = "周报见附件。";
  mail.attachments = {file};
  const MailAccount sender{"127.0.0.1", servers_->smtp_port(), "agent@test.example", "smtp-pw",
                           EmailEncryption::StartTls, false};
  ASSERT_TRUE(send_email_message(sender, mail).has_value());
  ASSERT_EQ(servers_->wait_for_messages("reader@test.example", 1).size(), 1u) << servers_->logs();
  const auto listing = imap_search_curl(account(), 10, std::nullopt, MailSelection::Unread);
  ASSERT_TRUE(listing.has_value()) << listing.error();
  EXPECT_TRUE(listing->starts_with("📬 未读邮件（共 1 封，显示 1 封）:\n\n--- UID 1 ---\n")) << *listing;
  EXPECT_NE(listing->find("Subject: 周报\n"), std::string::npos) << *listing;
  const auto saved = fetch_email_attachment(account(), "1", "1", dir_.path() / "saved");
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(saved->path, dir_.path() / "saved" / "uid1-report.txt");
  EXPECT_EQ(zelt::testing::read_file(saved->path), "本周完成 3 项。\n");
  EXPECT_EQ(seen(), 0u);
}

}  // namespace
}  // namespace zelt::mail
