// The panel's Channels page against a real `zelt-agent serve`, in headless frames: the mirror
// switch and the default agent over documents of the test's own, and the pairing of remote chat
// users in the agent's pairing file: a pending code approved by a click and revoked again, the
// manual row, and a refusal with the agent's text.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/integration/panel_page_fixture.hpp"

namespace zelt::testing {
namespace {

using nlohmann::json;

class PanelChannelsPage : public PanelPageTest {
 protected:
  void SetUp() override {
    write_file(pairing_file(), R"({"approved":[],"pending":["telegram:42","telegram:43"]})");
    ASSERT_NO_FATAL_FAILURE(start_page(panel::PanelPage::Channels));
  }
  fs::path pairing_file() const { return data_dir() / "ai" / "telegram_pairing.json"; }
  json pairing() const { return json::parse(read_all(pairing_file())); }
  // The users a group of the page shows, by the ids of their buttons.
  std::vector<std::string> shown(const std::string& group) {
    std::vector<std::string> users;
    const auto& items = ui_.dump().items();
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i].id.starts_with("pairing_" + group + "_") && i > 0) users.push_back(items[i - 1].label);
    return users;
  }
};

TEST_F(PanelChannelsPage, TheMirrorSwitchAndTheDefaultAgent) {
  frame();
  ASSERT_TRUE(app_.config_loaded) << app_.config_status;
  const struct {
    json document;
    bool mirror;
    json agent;
  } cases[] = {{json::object(), true, ""},
               {{{"remote_mirror_desktop_session", false}}, false, ""},
               {{{"remote_mirror_desktop_session", "no"}}, true, ""},
               {{{"remote_channel_default_agent", "ops"}}, true, "ops"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document.dump());
    app_.config_doc = c.document;
    frame();
    EXPECT_EQ(app_.config_doc["remote_mirror_desktop_session"], c.mirror);
    EXPECT_EQ(ui_.find("remote_mirror_desktop_session")->state, c.mirror ? "checked" : "");
    EXPECT_EQ(app_.config_doc["remote_channel_default_agent"], c.agent);
  }
  ASSERT_TRUE(click("remote_mirror_desktop_session"));
  EXPECT_EQ(app_.config_doc["remote_mirror_desktop_session"], false);
  ASSERT_TRUE(click("save_config"));
  EXPECT_EQ(agent_config()["remote_mirror_desktop_session"], false);
}

TEST_F(PanelChannelsPage, APendingUserApprovedByAClickAndRevokedAgain) {
  frame();
  EXPECT_EQ(shown("pending"), std::vector<std::string>({"telegram:42", "telegram:43"}));
  EXPECT_TRUE(shown("approved").empty());
  ASSERT_TRUE(click("pairing_pending_0"));
  EXPECT_EQ(app_.channels.pairing_message, "ok");
  EXPECT_EQ(pairing()["approved"], json({"telegram:42"}));
  // The click's last frame fetched the lists again.
  frame();
  EXPECT_EQ(shown("pending"), std::vector<std::string>({"telegram:43"}));
  EXPECT_EQ(shown("approved"), std::vector<std::string>({"telegram:42"}));
  EXPECT_NE(ui_.find("ok"), nullptr);

  ASSERT_TRUE(click("pairing_approved_0"));
  EXPECT_EQ(app_.channels.pairing_message, "ok");
  frame();
  EXPECT_TRUE(shown("approved").empty());
  EXPECT_EQ(pairing()["approved"], json::array());
}

TEST_F(PanelChannelsPage, TheManualRowSendsTheTrimmedCodeAndKeepsTheField) {
  frame();
  ASSERT_TRUE(type("pairing_id", "   "));
  app_.channels.pairing_message = "before";
  ASSERT_TRUE(click("pairing_manual_approve"));
  EXPECT_EQ(app_.channels.pairing_message, "before");
  EXPECT_TRUE(app_.channels.pairing_snapshot.has_value());

  ASSERT_TRUE(type("pairing_id", "  telegram:43 "));
  ASSERT_TRUE(click("pairing_manual_approve"));
  EXPECT_EQ(app_.channels.pairing_message, "ok");
  EXPECT_EQ(pairing()["approved"], json({"telegram:43"}));
  frame();
  EXPECT_EQ(ui_.find("pairing_id")->value, "  telegram:43 ");
  EXPECT_EQ(shown("approved"), std::vector<std::string>({"telegram:43"}));

  // A user revoked elsewhere since the lists were fetched: the agent refuses, and its reason is shown.
  write_file(pairing_file(), R"({"approved":[],"pending":[]})");
  ASSERT_TRUE(click("pairing_approved_0"));
  const std::string refusal = app_.channels.pairing_message;
  EXPECT_EQ(refusal, "未找到已配对项 `telegram:43`");
  frame();
  EXPECT_NE(ui_.find(refusal), nullptr);
  EXPECT_TRUE(shown("approved").empty());
}

}  // namespace
}  // namespace zelt::testing
