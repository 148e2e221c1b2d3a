// The e-mail tools through the real zelt-agent binary and a scripted model: the model mails a
// report with a project file attached through the system's postfix on loopback, which delivers it
// into the reader's maildir; a second run lists that message from dovecot, a third saves its
// attachment into the project, and the e-mail extension answers the connection report.
#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "mail/testing/real_mail_servers.hpp"
#include "tests/integration/harness.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

namespace fs = std::filesystem;
using http::testing::ScriptedHttpServer;
using http::testing::text_reply;
using http::testing::tool_reply;
using nlohmann::json;
using ::testing::HasSubstr;

class EmailToolsRoad : public AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    auto started = mail::testing::RealMailServers::start(
        {{"agent@test.example", "smtp-secret"}, {"reader@test.example", "imap-secret"}});
    ASSERT_TRUE(started) << started.error();
    servers_ = std::move(*started);
    ASSERT_EQ(run_program(agent_binary(), {"config", "init"}, loopback_model_environment(data_dir()), project.path())
                  .exit_code,
              0);
    configure_scripted_model(data_dir(), server.url("/v1"), "zh", [this](json& config) {
      config["permissions"]["app"]["control"] = true;
      config.update(json{{"smtp_from", "agent@test.example"}, {"smtp_host", "127.0.0.1"}, {"smtp_port", servers_->smtp_port()},
                         {"smtp_user", "agent@test.example"}, {"smtp_pass", "smtp-secret"}, {"smtp_tls", "StartTls"},
                         {"smtp_verify_cert", false}, {"imap_host", "127.0.0.1"}, {"imap_port", servers_->imap_port()},
                         {"imap_user", "reader@test.example"}, {"imap_pass", "imap-secret"}, {"imap_tls", "StartTls"},
                         {"imap_verify_cert", false}});
    });
  }
  RunResult ask(const std::string& message) {
    return run_program(agent_binary(), {"ai", "-y", "-m", message}, loopback_model_environment(data_dir()),
                       project.path());
  }
  // The result of the tool call `call_id` in the last request the model got.
  std::string last_result(const std::string& call_id) const {
    return tool_result_in(json::parse(server.requests().back().body), call_id);
  }

  std::unique_ptr<mail::testing::RealMailServers> servers_;
  ScriptedHttpServer server;
  TempDir project;
};

TEST_F(EmailToolsRoad, TheModelMailsAReportListsItAndSavesItsAttachment) {
  write_file(project.path() / "report.txt", "本周完成 3 项。\n");
  server.push(tool_reply("call_send", "email",
                         json{{"action", "send"}, {"to", "reader@test.example"}, {"subject", "周报"},
                              {"body", "周报见附件。"}, {"attachments", "report.txt"}}
                             .dump()));
  server.push(text_reply("已发送。"));
  const RunResult sent = ask("把 report.txt 发给老板");
  ASSERT_EQ(sent.exit_code, 0) << sent.err;
  EXPECT_THAT(last_result("call_send"),
              HasSubstr(fmt::format("✅ 邮件已通过 SMTP (127.0.0.1:{}) 发送至 reader@test.example + 1 个附件",
                                    servers_->smtp_port())));
  const auto delivered = servers_->wait_for_messages("reader@test.example", 1);
  ASSERT_EQ(delivered.size(), 1u) << servers_->logs();
  EXPECT_THAT(delivered[0], HasSubstr("Delivered-To: reader@test.example\n"));
  // Under -y the call is approved as it stands: no question, so no reply legend.
  EXPECT_THAT(sent.err, ::testing::Not(HasSubstr("回复：1 允许"))) << sent.err;

  server.push(tool_reply("call_check", "email", R"({"action":"check","include_read":true})"));
  server.push(text_reply("有一封。"));
  ASSERT_EQ(ask("看看邮箱").exit_code, 0);
  const std::string listing = last_result("call_check");
  EXPECT_THAT(listing, HasSubstr("📬 最近邮件（共 1 封，显示 1 封）")) << listing;
  EXPECT_THAT(listing, HasSubstr("Subject: 周报\n")) << listing;
  EXPECT_THAT(listing, HasSubstr("  [1] report.txt · ")) << listing;

  server.push(tool_reply("call_download", "email", R"({"action":"download","uid":"1","attachment":"1"})"));
  server.push(text_reply("已保存。"));
  ASSERT_EQ(ask("保存附件").exit_code, 0);
  const fs::path saved = project.path() / ".pelora-zelt" / "mail-attachments" / "uid1-report.txt";
  EXPECT_THAT(last_result("call_download"), HasSubstr("✅ 已下载附件: report.txt (")) << last_result("call_download");
  EXPECT_EQ(read_all(saved), "本周完成 3 项。\n");
}

TEST_F(EmailToolsRoad, TheEmailExtensionAnswersTheConnectionReport) {
  server.push(tool_reply("call_ext", "invoke_extension", R"({"extension_id":"email","action":"test"})"));
  server.push(text_reply("连接正常。"));
  ASSERT_EQ(ask("测一下邮箱").exit_code, 0);
  EXPECT_THAT(last_result("call_ext"),
              HasSubstr(fmt::format("SMTP: ✅ SMTP 连接与登录成功 (127.0.0.1:{}，STARTTLS)\nIMAP: ✅ IMAP 连接成功: * STATUS INBOX (MESSAGES 0)",
                                    servers_->smtp_port())))
      << last_result("call_ext");
}

}  // namespace
}  // namespace zelt::testing
