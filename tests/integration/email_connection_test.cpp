// The settings page's e-mail test through the real `zelt-agent serve`: the servers are the
// system's postfix and dovecot on loopback, the answer is the two-line report, and a changed IMAP
// password in the configuration shows in the next test.
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mail/testing/real_mail_servers.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

using nlohmann::json;

class EmailConnection : public Serve {
 protected:
  void SetUp() override {
    auto started = mail::testing::RealMailServers::start(
        {{"agent@test.example", "smtp-secret"}, {"reader@test.example", "imap-secret"}});
    ASSERT_TRUE(started) << started.error();
    servers_ = std::move(*started);
    servers_->deliver("reader@test.example", "Subject: waiting\r\n\r\nhello\r\n");
    ASSERT_EQ(run({"config", "init"}).exit_code, 0);
    write_settings("imap-secret");
    extra_env_["ZELT_AGENT_ADMIN_TOKEN"] = "admin-token-1";
    base_ = "http://127.0.0.1:" + std::to_string(free_loopback_port());
    ASSERT_NO_FATAL_FAILURE(start({"--bind", base_.substr(7)}, base_));
  }
  void TearDown() override {
    if (server_) interrupt();
    Serve::TearDown();
  }
  // The mail keys of the configuration file, the rest as `config init` wrote it.
  void write_settings(const std::string& imap_password) {
    const fs::path path = data_dir() / "ai" / "config.json";
    json config = json::parse(read_all(path));
    const json settings = {{"smtp_from", "Agent <agent@test.example>"}, {"smtp_host", "127.0.0.1"},
                           {"smtp_port", servers_->smtp_port()},            {"smtp_user", "agent@test.example"},
                           {"smtp_pass", "smtp-secret"},                 {"smtp_tls", "StartTls"},
                           {"smtp_verify_cert", false},                  {"imap_host", "127.0.0.1"},
                           {"imap_port", servers_->imap_port()},            {"imap_user", "reader@test.example"},
                           {"imap_pass", imap_password},                 {"imap_tls", "StartTls"},
                           {"imap_verify_cert", false}};
    config.update(settings);
    write_file(path, config.dump(2));
  }
  std::string test_report() {
    const auto answer = post_json(base_ + "/api/test/email", "{}", {{"x-auth", "admin-token-1"}});
    EXPECT_TRUE(answer);
    if (!answer) return {};
    EXPECT_EQ(answer->status, 200) << answer->body;
    return body(answer).value("message", "");
  }

  std::unique_ptr<mail::testing::RealMailServers> servers_;
  std::string base_;
};

TEST_F(EmailConnection, TheReportNamesBothServersAndFollowsTheSavedPassword) {
  EXPECT_EQ(test_report(), fmt::format("SMTP: ✅ SMTP 连接与登录成功 (127.0.0.1:{}，STARTTLS)\n"
                                       "IMAP: ✅ IMAP 连接成功: * STATUS INBOX (MESSAGES 1)",
                                       servers_->smtp_port()));
  write_settings("changed-secret");
  const std::string report = test_report();
  EXPECT_TRUE(report.starts_with(fmt::format("SMTP: ✅ SMTP 连接与登录成功 (127.0.0.1:{}，STARTTLS)\nIMAP: ❌ IMAP 连接失败: ",
                                             servers_->smtp_port())))
      << report;
  EXPECT_EQ(report.find("changed-secret"), std::string::npos);
  EXPECT_TRUE(servers_->messages("agent@test.example").empty());
}

}  // namespace
}  // namespace zelt::testing
