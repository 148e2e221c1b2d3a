#include "ai/scheduled_task/digest_mail.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/config/ai_config.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "base/time.hpp"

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

// A project with its digest file, and a sender that records the mail it is given.
class DirectMailing : public ::testing::Test {
 protected:
  DirectMailing() { config.project_root = project.path().string(); }
  ~DirectMailing() override { install_digest_mail_sender(nullptr); }
  void write_digest(std::string_view text, const std::filesystem::path& relative = ".zelt-agent/digest.md") {
    zelt::testing::write_file(project / relative, text);
  }
  std::optional<std::string> send(std::string_view prompt, std::optional<std::string> target = std::nullopt) {
    return send_digest_file_directly(config, "晨报", prompt, target, now);
  }
  void record_mail() {
    install_digest_mail_sender([this](const config::AiConfig&, const DigestMail& mail) -> std::optional<std::string> {
      sent.push_back(mail);
      return std::nullopt;
    });
  }

  zelt::testing::ScopedTempDir project;
  config::AiConfig config;
  std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
  std::vector<DigestMail> sent;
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

TEST_F(DirectMailing, WithoutTheSmtpSenderTheMailIsNotAvailable) {
  write_digest(std::string(120, 'x'));
  EXPECT_EQ(send("发到 a@b.cn"), std::string(kDirectMailUnavailable));
  EXPECT_EQ(send("发到 a@b.cn"), "直接发信在此构建中不可用（无 SMTP 发送）");
}

TEST_F(DirectMailing, TheSenderGetsTheWholeFileTheRecipientAndTheDatedSubject) {
  record_mail();
  const std::string digest = "\n" + std::string(119, 'x');
  write_digest(digest, ".zelt-agent/weekly.md");
  EXPECT_EQ(send("写入 .zelt-agent/weekly.md", "Boss <boss@corp.com>"), std::nullopt);
  zelt::testing::write_file(project / "elsewhere/.zelt-agent/report.md", digest + "y");
  EXPECT_EQ(send("写入 " + (project / "elsewhere/.zelt-agent/report.md").string() + " 并发送至 x@y.org"),
            std::nullopt);
  const std::string subject = "[晨报] " + base::local_time_text(now, "%Y-%m-%d");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], (DigestMail{"boss@corp.com", subject, digest}));
  EXPECT_EQ(sent[1], (DigestMail{"x@y.org", subject, digest + "y"}));

  install_digest_mail_sender([](const config::AiConfig&, const DigestMail&) -> std::optional<std::string> {
    return std::string("SMTP 主机未配置。");
  });
  EXPECT_EQ(send("写入 .zelt-agent/weekly.md 发送至 x@y.org"), "SMTP 主机未配置。");
}

}  // namespace
}  // namespace zelt::scheduled_task
