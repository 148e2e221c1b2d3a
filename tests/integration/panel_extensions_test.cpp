// The panel's Extensions page against a real `zelt-agent serve`, in headless frames: a workflow and
// an MCP pack installed from local files appear after the refresh, a trusted key goes into the
// agent's stored list and out again, and the plugin settings are saved trimmed.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/integration/panel_page_fixture.hpp"

namespace zelt::testing {
namespace {

using nlohmann::json;

class PanelExtensionsPage : public PanelPageTest {
 protected:
  void SetUp() override {
    for (const char* name : {"ZELT_PLUGIN_TRUSTED_KEYS", "ZELT_PLUGIN_REQUIRE_SIGNED", "ZELT_PLUGIN_MARKET_URL"})
      extra_env_[name] = "";
    ASSERT_NO_FATAL_FAILURE(start_page(panel::PanelPage::Ext));
  }
  bool shown(const std::string& label) { return ui_.find(label) != nullptr; }
};

TEST_F(PanelExtensionsPage, InstallsFromLocalFilesAndTheSettingsAndKeysReachTheAgent) {
  const fs::path sources = data_dir() / "sources";
  write_file(sources / "nightly.yaml", "id: nightly\nnodes: []\n");
  write_file(sources / "notes-pack.yaml", "servers:\n  - name: notes\n    command: npx\n");
  frame();
  ASSERT_TRUE(app_.ext.ext_overview.has_value()) << app_.ext.ext_status;
  EXPECT_FALSE(shown("· nightly"));

  ASSERT_TRUE(type("ex_wf", "  " + (sources / "nightly.yaml").string() + "  "));
  ASSERT_TRUE(click("ex_wf_install"));
  EXPECT_FALSE(app_.ext.ext_status.empty());
  frame();
  EXPECT_TRUE(shown("· nightly")) << app_.ext.ext_status;
  ASSERT_TRUE(type("ex_mcp_pack", (sources / "notes-pack.yaml").string()));
  ASSERT_TRUE(click("ex_mcp_pack_install"));
  frame();
  EXPECT_TRUE(shown("· notes-pack.yaml")) << app_.ext.ext_status;
  EXPECT_EQ(agent_get("/api/extensions")["workflows"], json({"nightly"}));

  // The settings go trimmed; the field keeps what was typed.
  ASSERT_TRUE(click("ex_require_signed"));
  ASSERT_TRUE(type("ex_market", "  http://127.0.0.1:1/index.json  "));
  ASSERT_TRUE(click("ex_save_settings"));
  EXPECT_EQ(app_.ext.ext_status, text("agent-config-ext-settings-saved"));
  const json settings = agent_get("/api/plugins/settings");
  EXPECT_EQ(settings["require_signed"], true) << settings;
  EXPECT_EQ(settings["market_url"], "http://127.0.0.1:1/index.json") << settings;
  EXPECT_EQ(app_.ext.ext_market_url, "  http://127.0.0.1:1/index.json  ");

  // A trusted key in and out of the agent's stored list.
  const std::string key(64, 'c');
  ASSERT_TRUE(type("trusted_key", " " + key + " "));
  ASSERT_TRUE(click("trusted_key_add"));
  EXPECT_EQ(app_.ext.ext_status, text("agent-config-ext-key-added"));
  EXPECT_EQ(agent_get("/api/plugins/trusted-keys")["stored"], json({key}));
  frame();
  ASSERT_TRUE(shown(key));
  ASSERT_TRUE(click("ext_key_remove_0"));
  EXPECT_EQ(app_.ext.ext_status, text("agent-config-ext-key-removed"));
  EXPECT_EQ(agent_get("/api/plugins/trusted-keys")["stored"], json::array());
  frame();
  EXPECT_FALSE(shown(key));

  // A key the agent refuses: its refusal is the status, the field is emptied.
  ASSERT_TRUE(type("trusted_key", "abc"));
  ASSERT_TRUE(click("trusted_key_add"));
  EXPECT_EQ(app_.ext.ext_status, "hex: Odd number of digits");
  EXPECT_EQ(app_.ext.ext_new_key, "");
}

}  // namespace
}  // namespace zelt::testing
