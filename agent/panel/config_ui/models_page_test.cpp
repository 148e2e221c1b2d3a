#include "agent/panel/config_ui/models_page.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/panel/app/page_host.hpp"
#include "agent/panel/app/panel_settings.hpp"
#include "agent/panel/testing/headless_ui.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "base/http/testing/closed_port.hpp"

namespace zelt::panel {
namespace {

using nlohmann::json;
using testing::HeadlessUi;

// The Models page in headless frames over a document of the test's own; the client points at a
// port where nothing listens.
class ModelsPage : public ::testing::Test {
 protected:
  ModelsPage() {
    settings_.agent_port = http::testing::free_loopback_port();
    client_ = agent_client_from_settings(settings_);
  }
  void draw() {
    ConfigPageContext context{client_, doc_, settings_, status_, selected_, test_result_, true};
    draw_models_page(context);
  }
  HeadlessUi::Draw drawer() {
    return [this] { draw(); };
  }
  void frame() { ui_.frame(drawer()); }
  bool click(std::string_view id) { return ui_.click(id, drawer()); }
  std::string text(std::string_view key) { return localized_text(true, key); }

  HeadlessUi ui_;
  PanelSettings settings_;
  AgentClient client_;
  json doc_ = json::object();
  std::string status_, test_result_;
  std::size_t selected_ = 0;
};

TEST_F(ModelsPage, AnEmptyDocumentShowsAndStoresTheDefaults) {
  frame();
  EXPECT_EQ(doc_, json({{"enabled", false}, {"api_switch_mode", "Auto"}, {"api_profiles", json::array()}}));
  ASSERT_NE(ui_.find("enabled"), nullptr);
  EXPECT_EQ(ui_.find("enabled")->state, "");
  EXPECT_EQ(ui_.find("api_switch_mode")->label, text("agent-config-mode-auto"));
  EXPECT_EQ(ui_.find("f_name"), nullptr);
  EXPECT_EQ(ui_.find("profile_0"), nullptr);
}

TEST_F(ModelsPage, AnUnknownModeIsShownAsAutoAndKeptUntilAPick) {
  doc_["api_switch_mode"] = "manual";
  frame();
  EXPECT_EQ(ui_.find("api_switch_mode")->label, text("agent-config-mode-auto"));
  EXPECT_EQ(doc_["api_switch_mode"], "manual");
  ASSERT_TRUE(click("api_switch_mode"));
  ASSERT_NE(ui_.find("api_switch_mode_0"), nullptr);
  EXPECT_EQ(ui_.find("api_switch_mode_0")->state, "selected");
  ASSERT_TRUE(click("api_switch_mode_1"));
  EXPECT_EQ(doc_["api_switch_mode"], "Manual");
}

TEST_F(ModelsPage, AddingNumbersByCountAndOpensTheNewProfile) {
  frame();
  ASSERT_TRUE(click("add_api_profile"));
  ASSERT_EQ(doc_["api_profiles"].size(), 1u);
  EXPECT_EQ(doc_["api_profiles"][0],
            json({{"id", "api_1"}, {"name", "API 1"}, {"base_url", ""}, {"api_key", ""}, {"model", ""},
                  {"enabled", true}, {"priority", 0}, {"gemini_mode", false}, {"limit_enabled", false},
                  {"budget_exceeded", false}}));
  frame();
  ASSERT_NE(ui_.find("f_name"), nullptr);
  EXPECT_EQ(ui_.find("f_name")->value, "API 1");

  doc_["api_profiles"] = json::array({{{"id", "a"}}, {{"id", "b"}}, {{"id", "c"}}});
  frame();
  ASSERT_TRUE(click("add_api_profile"));
  EXPECT_EQ(doc_["api_profiles"][3]["id"], "api_4");
  EXPECT_EQ(doc_["api_profiles"][3]["priority"], 3);
  EXPECT_EQ(selected_, 3u);
}

TEST_F(ModelsPage, DeletionRulesAndTheCurrentMarker) {
  doc_["api_profiles"] = json::array({{{"id", "api_1"}, {"name", "One"}}});
  doc_["active_api_id"] = "api_1";
  frame();
  EXPECT_EQ(ui_.find("delete_0"), nullptr);
  EXPECT_EQ(ui_.find(text("agent-config-current-profile"))->state, "#E94560");

  doc_["api_profiles"].push_back({{"id", "api_2"}, {"name", "Two"}});
  selected_ = 1;
  frame();
  ASSERT_NE(ui_.find("delete_0"), nullptr);
  ASSERT_NE(ui_.find("delete_1"), nullptr);
  // The profile in the editor is the last one; deleting it moves the editor to the new last.
  ASSERT_TRUE(click("delete_1"));
  EXPECT_EQ(selected_, 0u);
  // Deleting the active profile leaves its id; then no row is marked current.
  doc_["api_profiles"].push_back({{"id", "api_2"}, {"name", "Two"}});
  frame();
  ASSERT_TRUE(click("delete_0"));
  EXPECT_EQ(doc_["active_api_id"], "api_1");
  frame();
  EXPECT_EQ(ui_.find(text("agent-config-current-profile")), nullptr);
  ASSERT_TRUE(click("add_api_profile"));
  EXPECT_EQ(doc_["api_profiles"][1]["id"], "api_2");
}

TEST_F(ModelsPage, AProfileWithoutIdIsListedByNameAndMarkedWhileNoneIsActive) {
  doc_["api_profiles"] = json::array({{{"name", "Nameless"}}, {{"id", "x"}}});
  frame();
  EXPECT_EQ(ui_.find("profile_0")->label, "Nameless");
  EXPECT_EQ(ui_.find("profile_1")->label, "x");
  EXPECT_NE(ui_.find(text("agent-config-current-profile")), nullptr);
  ASSERT_TRUE(click("set_current_1"));
  EXPECT_EQ(doc_["active_api_id"], "x");
}

TEST_F(ModelsPage, TheEditorRepairsPriorityAndEnabled) {
  const struct {
    json priority;
    std::uint32_t shown;
  } cases[] = {{-5, 0}, {2.5, 0}, {"7", 0}, {7, 7}, {4294967297ull, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.priority.dump());
    doc_["api_profiles"] = json::array({{{"id", "p"}, {"priority", c.priority}}});
    frame();
    EXPECT_EQ(doc_["api_profiles"][0]["priority"], c.shown);
    EXPECT_EQ(doc_["api_profiles"][0]["enabled"], true);
    EXPECT_EQ(ui_.find(text("agent-config-enable-profile"))->state, "checked");
    EXPECT_EQ(doc_["api_profiles"][0]["name"], "");
  }
}

TEST_F(ModelsPage, TheKeyIsMaskedAndWrittenBackUnchanged) {
  doc_["api_profiles"] = json::array({{{"id", "p"}, {"api_key", "***"}}});
  frame();
  ASSERT_NE(ui_.find("f_api_key"), nullptr);
  EXPECT_EQ(ui_.find("f_api_key")->state, "masked");
  EXPECT_EQ(ui_.find("f_api_key")->value, "");
  EXPECT_EQ(doc_["api_profiles"][0]["api_key"], "***");
}

TEST_F(ModelsPage, TypingEditsTheProfile) {
  doc_["api_profiles"] = json::array({{{"id", "p"}, {"model", "old"}}});
  frame();
  ASSERT_TRUE(ui_.type_into("f_model", "模型-1", drawer()));
  EXPECT_EQ(doc_["api_profiles"][0]["model"], "模型-1");
}

TEST_F(ModelsPage, FailuresGoToTheirLines) {
  frame();
  ASSERT_TRUE(click("test_connection"));
  EXPECT_TRUE(test_result_.starts_with("✗ ")) << test_result_;
  ASSERT_TRUE(click("save_config"));
  EXPECT_TRUE(status_.starts_with(localized_text_args(true, "agent-config-save-failed", {{"error", ""}}))) << status_;
  const json before = doc_;
  ASSERT_TRUE(click("reload_config"));
  EXPECT_EQ(doc_, before);
  frame();
  EXPECT_NE(ui_.find(status_), nullptr);
  EXPECT_NE(ui_.find(test_result_), nullptr);
}

}  // namespace
}  // namespace zelt::panel
