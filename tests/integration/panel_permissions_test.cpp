// The panel's Permissions page against a real `zelt-agent serve`, in headless frames: a preset,
// the folder rows and the authorised folders reach the agent through the save row.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/integration/panel_page_fixture.hpp"

namespace zelt::testing {
namespace {

using nlohmann::json;

class PanelPermissionsPage : public PanelPageTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start_page(panel::PanelPage::Perms)); }
};

TEST_F(PanelPermissionsPage, APresetAndTheFoldersAreSavedToTheAgent) {
  frame();
  ASSERT_TRUE(app_.config_loaded) << app_.config_status;
  const json overrides_before = app_.config_doc["permissions"].value("tool_overrides", json::array());
  const std::string project = (data_dir() / "project").string();
  fs::create_directories(project);
  ASSERT_TRUE(type("project_root", "  " + project + "  "));
  ASSERT_TRUE(type("default_workspace", "   "));
  ASSERT_TRUE(click("set_active_default"));
  ASSERT_TRUE(click("preset_readonly"));
  ASSERT_TRUE(click("save_config"));
  EXPECT_EQ(app_.config_status, text("agent-config-saved"));

  const json stored = agent_config();
  EXPECT_EQ(stored["permissions"]["file"], json({{"read", true}, {"write", false}}));
  EXPECT_FALSE(stored["permissions"]["system"]["shell"].get<bool>());
  EXPECT_EQ(stored["permissions"].value("tool_overrides", json::array()), overrides_before);
  EXPECT_EQ(stored["project_root"], project);
  EXPECT_EQ(stored["default_workspace"], project);
  const json roots = stored["authorized_roots"];
  EXPECT_NE(std::find(roots.begin(), roots.end(), json(project)), roots.end()) << roots.dump();

  ASSERT_TRUE(click("preset_full"));
  ASSERT_TRUE(click("save_config"));
  EXPECT_TRUE(agent_config()["permissions"]["file"]["write"].get<bool>());
}

}  // namespace
}  // namespace zelt::testing
