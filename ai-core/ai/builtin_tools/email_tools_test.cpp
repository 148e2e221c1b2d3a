#include "ai/builtin_tools/email_tools.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/agents/agent_resolution.hpp"
#include "ai/builtin_tools/builtin_testing.hpp"
#include "base/testing/file_text.hpp"
#include "mail/testing/real_mail_servers.hpp"

namespace zelt::tools::builtin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The system's postfix and dovecot on loopback, configured as the call's account; calls go through
// the merged `email` tool and its action.
class EmailToolsTest : public testing::BuiltinBodiesTest {
 protected:
  void SetUp() override {
    BuiltinBodiesTest::SetUp();
    auto started = mail::testing::RealMailServers::start(
        {{"agent@test.example", "smtp-pw"}, {"reader@test.example", "imap-pw"}, {"boss@test.example", ""}});
    ASSERT_TRUE(started) << started.error();
    servers_ = std::move(*started);
    config_->permissions.app.control = true;  // the mail tools are application control
    config::EmailSettings& email = config_->email;
    email.smtp_from = "agent@test.example";
    email.smtp_host = "127.0.0.1";
    email.smtp_port = servers_->smtp_port();
    email.smtp_user = "agent@test.example";
    email.smtp_pass = "smtp-pw";
    email.smtp_tls = config::EmailTlsMode::StartTls;
    email.smtp_verify_cert = false;
    email.imap_host = "127.0.0.1";
    email.imap_port = servers_->imap_port();
    email.imap_user = "reader@test.example";
    email.imap_pass = "imap-pw";
    email.imap_tls = config::EmailTlsMode::None;
  }
  void TearDown() override {
    install_scheduled_mail_body_check({});
    BuiltinBodiesTest::TearDown();
  }
  fs::path write(const std::string& name, const std::string& text) {
    const fs::path path = dir_.path() / name;
    fs::create_directories(path.parent_path());
    zelt::testing::write_file(path, text);
    return path;
  }
  // The newest mail the boss received, with the line ends it was sent with (the maildir keeps bare
  // line feeds); waits for a new one after each send.
  std::string delivered() {
    const auto messages = servers_->wait_for_messages("boss@test.example", received_ + 1, 30s);
    if (messages.size() > received_) {
      received_ = messages.size();
      latest_.clear();
      for (const char c : messages.back()) latest_ += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return latest_;
  }
  // Puts a message into the reader's INBOX; its UID (dovecot numbers them from 1).
  std::uint32_t add_message(const std::string& message) {
    servers_->deliver("reader@test.example", message);
    return ++added_;
  }

  std::unique_ptr<mail::testing::RealMailServers> servers_;
  std::size_t received_ = 0;
  std::string latest_;
  std::uint32_t added_ = 0;
};

TEST_F(EmailToolsTest, BodiesComeFromTheArgumentsAndTheirFiles) {
  write("report.md", "# 报告\n内容");
  write("page.html", "<p>网页</p>");
  const struct {
    const char* what;
    nlohmann::json arguments;
    std::string ends_with;  // of the delivered message, or the failure text
  } cases[] = {
      {"a body and its file", {{"body", "hi"}, {"body_file", "report.md"}}, "\r\n\r\nhi\r\n\r\n# 报告\r\n内容\r\n"},
      {"a blank body and its file", {{"body", "  "}, {"body_file", "report.md"}}, "\r\n\r\n# 报告\r\n内容\r\n"},
      {"an HTML file alone", {{"html_body_file", "page.html"}}, "Content-Type: text/html; charset=utf-8\r\n\r\n<p>网页</p>\r\n--"},
      {"a blank body", {{"body", " \n "}}, "须提供 body 或 body_file（或 html_body / html_body_file）至少一项非空正文"},
      {"a missing body file", {{"body_file", "later.md"}},
       fmt::format("body_file 文件不存在: {}。请先调用 write_file 写入该文件（例如 path=\".zelt-agent/digest.md\"），"
                   "待成功后再 send_email(body_file=同路径)；勿与 write_file 同批并行。",
                   (dir_.path() / "later.md").string())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    nlohmann::json arguments = c.arguments;
    arguments["to"] = "boss@test.example";
    arguments["subject"] = "日报";
    const auto sent = call_text("email", arguments, "send");
    const std::string seen = sent ? delivered() : sent.error();
    EXPECT_TRUE(seen.find(c.ends_with) != std::string::npos) << seen;
    if (sent) {
      EXPECT_EQ(*sent, fmt::format("✅ 邮件已通过 SMTP (127.0.0.1:{}) 发送至 boss@test.example\n"
                                   "（已通过配置的 SMTP 发送；请勿用相同参数再次调用 send_email。）",
                                   servers_->smtp_port()));
    }
  }
}

TEST_F(EmailToolsTest, TheSenderAndItsDisplayName) {
  const auto assistant = agents::resolve_agent_profile("assistant", config_->custom_agents, config_->prompt_language);
  ASSERT_TRUE(assistant && !assistant->name.empty());
  config::AgentProfile nameless;
  nameless.id = "nameless";
  config_->custom_agents.push_back(nameless);
  const struct {
    const char* what;
    std::optional<std::string> agent;
    std::optional<std::string> from;
    std::string header;
  } cases[] = {
      {"a named sender stays", std::nullopt, "Desk <agent@test.example>", "From: Desk <agent@test.example>\r\n"},
      {"the agent's name before a bare address", std::nullopt, std::nullopt,
       fmt::format("From: {} <agent@test.example>\r\n", assistant->name)},
      {"an agent without a name", "nameless", " agent@test.example ", "From: agent@test.example\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    context_.agent_id = c.agent;
    nlohmann::json arguments = {{"to", "boss@test.example"}, {"body", "hello"}};
    if (c.from) arguments["from"] = *c.from;
    const auto sent = call_text("email", arguments, "send");
    ASSERT_TRUE(sent.has_value()) << sent.error();
    EXPECT_NE(delivered().find(c.header), std::string::npos) << delivered();
  }
  config_->email.smtp_from.clear();
  EXPECT_EQ(call_text("email", {{"to", "boss@test.example"}, {"body", "x"}, {"attachments", "missing.pdf"}}, "send").error(),
            "缺少发件人地址。请在 AI 初始化 → 远程中设置发件人邮箱，或通过 from 参数指定");
  EXPECT_EQ(call_text("email", {{"body", "x"}}, "send").error(), "缺少 `to`");
}

TEST_F(EmailToolsTest, AttachmentsAreResolvedInOrderAndMustBeFiles) {
  write("a.txt", "A");
  write("b.txt", "B");
  write("c.txt", "C");
  fs::create_directories(dir_.path() / "folder");
  const auto sent = call_text("email", {{"to", "boss@test.example"}, {"body", "x"}, {"attachments", "a.txt;b.txt,,c.txt"}}, "send");
  ASSERT_TRUE(sent.has_value()) << sent.error();
  EXPECT_NE(sent->find(" + 3 个附件"), std::string::npos);
  const std::string data = delivered();
  EXPECT_LT(data.find("filename=\"a.txt\""), data.find("filename=\"b.txt\""));
  EXPECT_LT(data.find("filename=\"b.txt\""), data.find("filename=\"c.txt\""));
  EXPECT_EQ(call_text("email", {{"to", "boss@test.example"}, {"body", "x"}, {"attachments", "a.txt, folder"}}, "send").error(),
            "附件不存在或不是文件: " + (dir_.path() / "folder").string());
}

TEST_F(EmailToolsTest, ATaskRunsMailIsJudgedBeforeTheSmtpSettings) {
  config_->email.smtp_host.clear();
  const nlohmann::json arguments = {{"to", "boss@test.example"}, {"body", "已发送，请查收"}};
  EXPECT_EQ(call_text("email", arguments, "send").error(),
            "未配置 SMTP 服务器。请在 AI 设置 → 电子邮件填写 SMTP 后再发信（Windows 不支持 sendmail 回退）");
  context_.scheduled_task = true;
  EXPECT_EQ(call_text("email", arguments, "send").error(), "定时任务发信检查在此构建中不可用");
  install_scheduled_mail_body_check([](const mail::EmailBodies& bodies) { return bodies.body.size() < 280; });
  EXPECT_EQ(call_text("email", arguments, "send").error(),
            "定时任务发信被拒绝：邮件正文过短（至少 280 字）、仅为「已发送/请查收」宣告，或仍为进度话术。"
            "请先在 body 中写入完整简报（含标题与全部新闻条目摘要），再调用 send_email。");
}

TEST_F(EmailToolsTest, CheckingMailAndItsLimits) {
  EXPECT_EQ(call_text("email", {}, "check").value(), "没有未读邮件（可用 include_read=true 或 uid 参数读取已读邮件）");
  for (int i = 1; i <= 25; ++i)
    add_message(fmt::format("Subject: m{}\r\nContent-Type: text/plain\r\n\r\nbody {}\r\n", i, i));
  const struct {
    nlohmann::json limit;
    const char* shown;
  } cases[] = {{0, "显示 1 封"}, {50, "显示 20 封"}, {"5", "显示 10 封"}, {-3, "显示 10 封"}, {2.5, "显示 10 封"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit.dump());
    const auto listing = call_text("email", {{"limit", c.limit}, {"include_read", true}}, "check");
    ASSERT_TRUE(listing.has_value()) << listing.error();
    EXPECT_TRUE(listing->starts_with(fmt::format("📬 最近邮件（共 25 封，{}）", c.shown))) << *listing;
  }
  EXPECT_EQ(call_text("email", {{"uid", " 1\r\nA1 STORE 1 +FLAGS (\\Deleted)"}}, "check").error(),
            "无效的邮件 UID:  1\r\nA1 STORE 1 +FLAGS (\\Deleted)");
  EXPECT_TRUE(call_text("email", {{"uid", "  "}}, "check")->starts_with("📬 未读邮件"));
  config_->email.imap_pass.clear();
  EXPECT_EQ(call_text("email", {}, "check").error(), "IMAP 用户名或密码未配置");
  config_->email.imap_host.clear();
  EXPECT_EQ(call_text("email", {}, "check").error(), "未配置 IMAP 服务器。请在 AI 设置 → 远程访问 → 邮件中配置 IMAP");
  EXPECT_EQ(call_text("email", {{"uid", "1"}, {"attachment", "1"}}, "download").error(),
            "未配置 IMAP 服务器。请在 AI 设置 → 电子邮件中配置 IMAP");
}

TEST_F(EmailToolsTest, AnAttachmentIsSavedIntoTheProject) {
  const std::uint32_t uid = add_message(
      "Subject: data\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\nsee\r\n"
      "--B\r\nContent-Type: text/csv; name=\"d.csv\"\r\nContent-Disposition: attachment; filename=\"d.csv\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nYSxiCjEsMgo=\r\n--B--\r\n");
  const auto saved = call_text("email", {{"uid", std::to_string(uid)}, {"attachment", "d.csv"}}, "download");
  ASSERT_TRUE(saved.has_value()) << saved.error();
  const fs::path expected = dir_.path() / ".pelora-zelt" / "mail-attachments" / fmt::format("uid{}-d.csv", uid);
  EXPECT_EQ(*saved, fmt::format("✅ 已下载附件: d.csv (8 字节, text/csv; name=\"d.csv\")\n保存路径: {}\n"
                                "可用 read_file 读取该路径（文本/CSV/JSON 等）。\n\n[UTF-8 · 文本预览]\na,b\n1,2\n",
                                expected.string()));
  EXPECT_EQ(zelt::testing::read_file(expected), "a,b\n1,2\n");

  fs::create_directories(dir_.path() / "inbox");
  const auto named = call_text("email", {{"uid", std::to_string(uid)}, {"attachment", "1"}, {"save_path", "inbox/ignored.csv"}},
                               "download");
  ASSERT_TRUE(named.has_value()) << named.error();
  EXPECT_TRUE(fs::exists(dir_.path() / "inbox" / fmt::format("uid{}-d.csv", uid)));
  EXPECT_EQ(call_text("email", {{"uid", "1 STORE"}, {"attachment", "1"}}, "download").error(), "无效的邮件 UID: 1 STORE");
  EXPECT_EQ(call_text("email", {{"uid", "1"}}, "download").error(), "缺少 `attachment`");
}

}  // namespace
}  // namespace zelt::tools::builtin
