// The panel's Email page against a real `zelt-agent serve`, in headless frames: the two halves of
// the schema's mail group and the TLS rows over documents of the test's own, and the mail test
// against the system's postfix and dovecot on loopback: the agent's report shown unchanged, a
// failure wrapped, and a test result of the Models page still shown here.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mail/testing/real_mail_servers.hpp"
#include "tests/integration/panel_page_fixture.hpp"

namespace zelt::testing {
namespace {

using nlohmann::json;

class PanelEmailPage : public PanelPageTest {
 protected:
  void SetUp() override {
    auto started = mail::testing::RealMailServers::start({{"agent@test.example", "smtp-secret"}, {"reader@test.example", "imap-secret"}});
    ASSERT_TRUE(started) << started.error();
    servers_ = std::move(*started);
    servers_->deliver("reader@test.example", "Subject: waiting\r\n\r\nhello\r\n");
    ASSERT_EQ(run({"config", "init"}).exit_code, 0);
    const fs::path path = data_dir() / "ai" / "config.json";
    json config = json::parse(read_all(path));
    config.update(json{{"smtp_from", "Agent <agent@test.example>"}, {"smtp_host", "127.0.0.1"},
                       {"smtp_port", servers_->smtp_port()},       {"smtp_user", "agent@test.example"},
                       {"smtp_pass", "smtp-secret"},               {"smtp_tls", "StartTls"},
                       {"smtp_verify_cert", false},                {"imap_host", "127.0.0.1"},
                       {"imap_port", servers_->imap_port()},       {"imap_user", "reader@test.example"},
                       {"imap_pass", "imap-secret"},               {"imap_tls", "StartTls"},
                       {"imap_verify_cert", false}});
    write_file(path, config.dump(2));
    ASSERT_NO_FATAL_FAILURE(start_page(panel::PanelPage::Email));
  }
  // The position of the first item with this id in the last frame; the item count when none.
  std::size_t position(std::string_view id) const {
    const auto& items = ui_.dump().items();
    std::size_t i = 0;
    while (i < items.size() && items[i].id != id && items[i].label != id) ++i;
    return i;
  }

  std::unique_ptr<mail::testing::RealMailServers> servers_;
};

TEST_F(PanelEmailPage, TheHalvesAndTheTlsRows) {
  frame();
  ASSERT_TRUE(app_.config_loaded) << app_.config_status;
  EXPECT_EQ(ui_.find("smtp_tls")->label, "STARTTLS");
  EXPECT_EQ(ui_.find("imap_tls")->label, "STARTTLS");
  // Each key in its half only: the SMTP keys before the IMAP title, the IMAP keys after it.
  const std::size_t imap_title = position(text("agent-config-email-imap"));
  const std::size_t end = ui_.dump().items().size();
  ASSERT_LT(imap_title, end);
  for (const char* key : {"smtp_from", "smtp_host", "smtp_port", "smtp_user", "smtp_pass", "smtp_verify_cert"}) {
    EXPECT_LT(position(key), imap_title) << key;
  }
  for (const char* key : {"imap_host", "imap_port", "imap_user", "imap_pass", "imap_verify_cert"}) {
    EXPECT_GT(position(key), imap_title) << key;
    EXPECT_LT(position(key), end) << key;
  }
  EXPECT_LT(position("smtp_tls"), imap_title);
  EXPECT_GT(position("imap_tls"), imap_title);
  EXPECT_EQ(ui_.find("smtp_pass")->state, "masked");

  const std::string none = text("agent-config-email-tls-none");
  const struct {
    json smtp, imap;
    std::string smtp_shown, imap_shown;
    json smtp_stored, imap_stored;
  } cases[] = {{nullptr, nullptr, none, "TLS/SSL", "None", "Tls"},
               {"", "", none, "TLS/SSL", "None", "Tls"},
               {7, true, none, "TLS/SSL", "None", "Tls"},
               {"tls", "starttls", none, none, "tls", "starttls"},
               {"Tls", "None", "TLS/SSL", none, "Tls", "None"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.smtp.dump() + " " + c.imap.dump());
    app_.config_doc = json::object();
    if (!c.smtp.is_null()) app_.config_doc["smtp_tls"] = c.smtp;
    if (!c.imap.is_null()) app_.config_doc["imap_tls"] = c.imap;
    frame();
    EXPECT_EQ(ui_.find("smtp_tls")->label, c.smtp_shown);
    EXPECT_EQ(ui_.find("imap_tls")->label, c.imap_shown);
    EXPECT_EQ(app_.config_doc["smtp_tls"], c.smtp_stored);
    EXPECT_EQ(app_.config_doc["imap_tls"], c.imap_stored);
  }
  // An unmatched text marks no entry and stays until a pick.
  app_.config_doc = {{"smtp_tls", "tls"}};
  frame();
  ASSERT_TRUE(click("smtp_tls"));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ui_.find("smtp_tls_" + std::to_string(i))->state, "") << i;
  EXPECT_EQ(app_.config_doc["smtp_tls"], "tls");
  ASSERT_TRUE(click("smtp_tls_2"));
  EXPECT_EQ(app_.config_doc["smtp_tls"], "Tls");
}

TEST_F(PanelEmailPage, TheTestRunsOnWhatTheAgentHolds) {
  // A test result of the Models page is shown here until the next test.
  app_.current_page = panel::PanelPage::Models;
  frame();
  ASSERT_TRUE(click("test_connection"));
  const std::string models_result = app_.test_result;
  ASSERT_FALSE(models_result.empty());
  app_.current_page = panel::PanelPage::Email;
  frame();
  EXPECT_NE(ui_.find(models_result), nullptr);
  ASSERT_TRUE(click("save_config"));
  EXPECT_EQ(app_.config_status, text("agent-config-saved"));
  EXPECT_EQ(app_.test_result, models_result);

  ASSERT_TRUE(click("email_test"));
  const std::string report = fmt::format("SMTP: ✅ SMTP 连接与登录成功 (127.0.0.1:{}，STARTTLS)\n"
                                         "IMAP: ✅ IMAP 连接成功: * STATUS INBOX (MESSAGES 1)",
                                         servers_->smtp_port());
  EXPECT_EQ(app_.test_result, report);
  frame();
  EXPECT_NE(ui_.find(report), nullptr);

  // An edit reaches the test only with a save.
  ASSERT_TRUE(type("imap_pass", "wrong-secret"));
  ASSERT_TRUE(click("email_test"));
  EXPECT_EQ(app_.test_result, report);
  ASSERT_TRUE(click("save_config"));
  ASSERT_TRUE(click("email_test"));
  EXPECT_TRUE(app_.test_result.starts_with(fmt::format("SMTP: ✅ SMTP 连接与登录成功 (127.0.0.1:{}，STARTTLS)\nIMAP: ❌ ",
                                                       servers_->smtp_port())))
      << app_.test_result;

  EXPECT_EQ(interrupt().first, 0);
  ASSERT_TRUE(click("email_test"));
  const std::string failed = panel::localized_text_args(true, "agent-config-email-test-failed", {{"error", ""}});
  EXPECT_TRUE(app_.test_result.starts_with(failed) && app_.test_result.size() > failed.size()) << app_.test_result;
}

}  // namespace
}  // namespace zelt::testing
