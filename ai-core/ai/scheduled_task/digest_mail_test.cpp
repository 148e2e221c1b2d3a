#include "ai/scheduled_task/digest_mail.hpp"

#include <chrono>
#include <string>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "ai/config/ai_config.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "base/time.hpp"
#include "mail/testing/real_mail_servers.hpp"

namespace zelt::scheduled_task {
namespace {

TEST(DigestMail, TheAgentMarkdownPathOfAPrompt) {
  const struct {
    const char* text;
    std::optional<std::string> path;
  } cases[] = {
      {"写入 (.zelt-agent/weekly.md) 再发信", ".zelt-agent/weekly.md"},
      {"write to \".zelt-agent/news.md\";", ".zelt-agent/news.md"},
      {"路径 /srv/proj/.zelt-agent/daily.md。", std::nullopt},
      {"路径 `/srv/proj/.zelt-agent/daily.md`", "/srv/proj/.zelt-agent/daily.md"},
      {"先看 .zelt-agent/notes.txt 再写 [.zelt-agent/r.md]", ".zelt-agent/r.md"},
      {"全角空格\u3000.zelt-agent/x.md\u3000之后", ".zelt-agent/x.md"},
      {"没有路径", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(find_agent_markdown_path(c.text), c.path);
  }
  EXPECT_EQ(digest_file_path("写入 {.zelt-agent/weekly.md}"), ".zelt-agent/weekly.md");
  EXPECT_EQ(digest_file_path("整理新闻"), ".zelt-agent/digest.md");
}

TEST(DigestMail, TheRecipientFromTheNotifyTargetThenThePrompt) {
  const struct {
    const char* prompt;
    std::optional<std::string> target;
    std::optional<std::string> to;
  } cases[] = {
      {"", "Name <a@b>", "a@b"},
      // The notify target wins over the prompt, and needs no dot.
      {"发送至 boss@corp.com", "Team <team@intra>", "team@intra"},
      {"发送至 (boss@corp.com)。", "no address here", "boss@corp.com"},
      {"发给「boss@corp.com」谢谢", std::nullopt, "boss@corp.com"},
      {"发给 root@localhost 即可", std::nullopt, std::nullopt},
      {"抄送给\"李四\"<li@si.cn>", std::nullopt, "li@si.cn"},
      {"没有地址", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prompt);
    EXPECT_EQ(find_recipient_email(c.prompt, c.target), c.to);
  }
}

// A project with its digest file; the mail goes to the system's own mail servers on loopback.
class DirectMailing : public ::testing::Test {
 protected:
  DirectMailing() { config.project_root = project.path().string(); }
  void write_digest(std::string_view text, const std::filesystem::path& relative = ".zelt-agent/digest.md") {
    zelt::testing::write_file(project / relative, text);
  }
  std::optional<std::string> send(std::string_view prompt, std::optional<std::string> target = std::nullopt) {
    return send_digest_file_directly(config, "晨报", prompt, target, now);
  }
  // Points the mail settings at the servers, with the sender's account.
  std::unique_ptr<mail::testing::RealMailServers> start_servers() {
    auto started = mail::testing::RealMailServers::start(
        {{"agent@test.example", "smtp-pw"}, {"boss@test.example", ""}, {"x@test.example", ""}});
    EXPECT_TRUE(started) << started.error();
    if (!started) return nullptr;
    config.email.smtp_host = "127.0.0.1";
    config.email.smtp_port = (*started)->smtp_port();
    config.email.smtp_user = "agent@test.example";
    config.email.smtp_pass = "smtp-pw";
    config.email.smtp_from = "agent@test.example";
    config.email.smtp_tls = config::EmailTlsMode::StartTls;
    config.email.smtp_verify_cert = false;
    return std::move(*started);
  }

  zelt::testing::ScopedTempDir project;
  config::AiConfig config;
  std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
};

TEST_F(DirectMailing, EachCheckBeforeTheMailHasItsText) {
  const std::string short119(119, 'x');
  EXPECT_EQ(send("发到 a@b.cn"), "简报文件不存在: " + (project / ".zelt-agent/digest.md").string());
  write_digest(" \n\t");
  EXPECT_EQ(send("发到 a@b.cn"), "简报文件为空");
  write_digest(short119);
  EXPECT_EQ(send("发到 a@b.cn"), "简报过短（119 字），不足自动发信");
  // Characters, not bytes, and the white space at the ends counts.
  write_digest(" " + std::string(117, 'x') + "\n");
  EXPECT_EQ(send("发到 a@b.cn"), "简报过短（119 字），不足自动发信");
  write_digest(std::string(119, 'x') + "简");
  EXPECT_EQ(send("没有收件人"), "未在 Prompt 或 notify_target 中找到收件邮箱");
  write_digest("\xff\xfe" + std::string(200, 'x'));
  EXPECT_EQ(send("发到 a@b.cn"), "stream did not contain valid UTF-8");

  config.project_root = (project / "gone").string();
  EXPECT_EQ(send("写入 " + (project / ".zelt-agent/digest.md").string()), "无项目根目录，无法读取简报文件");
  config.project_root.reset();
  EXPECT_EQ(send("发到 a@b.cn"), "无项目根目录，无法读取简报文件");
}

TEST_F(DirectMailing, WithoutSmtpSettingsTheirCheckAnswers) {
  write_digest(std::string(120, 'x'));
  EXPECT_EQ(send("发到 a@b.cn"), "SMTP 主机未配置。请到 AI 设置 → 电子邮件填写 SMTP 服务器，并点击「保存配置」。");
}

TEST_F(DirectMailing, TheWholeFileReachesTheRecipientWithTheDatedSubject) {
  const auto servers = start_servers();
  ASSERT_TRUE(servers);
  const std::string digest = "\n" + std::string(119, 'x');
  write_digest(digest, ".zelt-agent/weekly.md");
  EXPECT_EQ(send("写入 .zelt-agent/weekly.md", "Boss <boss@test.example>"), std::nullopt);
  zelt::testing::write_file(project / "elsewhere/.zelt-agent/report.md", digest + "y");
  EXPECT_EQ(send("写入 " + (project / "elsewhere/.zelt-agent/report.md").string() + " 并发送至 x@test.example"),
            std::nullopt);
  const std::string subject = "Subject: [晨报] " + base::local_time_text(now, "%Y-%m-%d") + "\n";
  const auto to_boss = servers->wait_for_messages("boss@test.example", 1);
  const auto to_x = servers->wait_for_messages("x@test.example", 1);
  ASSERT_EQ(to_boss.size(), 1u) << servers->logs();
  ASSERT_EQ(to_x.size(), 1u) << servers->logs();
  EXPECT_NE(to_boss[0].find(subject), std::string::npos) << to_boss[0];
  EXPECT_NE(to_boss[0].find("From: agent@test.example\n"), std::string::npos) << to_boss[0];
  EXPECT_TRUE(to_boss[0].ends_with("\n\n" + digest + "\n")) << to_boss[0];
  EXPECT_TRUE(to_x[0].ends_with("\n\n" + digest + "y\n")) << to_x[0];

  // The server's refusal is the answer.
  config.email.smtp_pass = "wrong";
  const auto refused = send("写入 .zelt-agent/weekly.md 发送至 x@test.example");
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->starts_with("SMTP 发送失败: curl: (67)")) << *refused;
}

}  // namespace
}  // namespace zelt::scheduled_task
