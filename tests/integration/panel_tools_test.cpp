// The panel's Tools page against a real `zelt-agent serve`, in headless frames: the catalogue is
// the agent's own, read once per connection (a failure stands until the connection changes), and
// what the page edits reaches the agent through its save rows.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/integration/panel_page_fixture.hpp"

namespace zelt::testing {
namespace {

using nlohmann::json;

class PanelToolsPage : public PanelPageTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start_page(panel::PanelPage::Tools)); }
};

TEST_F(PanelToolsPage, TheCatalogueIsTheAgentsAndTheEditsAreSaved) {
  frame();
  ASSERT_TRUE(app_.config_loaded) << app_.config_status;
  ASSERT_TRUE(app_.tools.tool_catalogue.has_value()) << app_.tools.tool_catalogue_error;
  const json tools = agent_get("/api/tools")["tools"];
  ASSERT_TRUE(tools.is_array());
  ASSERT_FALSE(tools.empty());
  EXPECT_EQ((*app_.tools.tool_catalogue)["tools"], tools);
  EXPECT_NE(ui_.find(panel::localized_text_args(true, "agent-config-tools-count", {{"count", std::to_string(tools.size())}})),
            nullptr);
  EXPECT_NE(ui_.find(tools[0]["name"].get<std::string>()), nullptr);

  ASSERT_TRUE(type("new_tool_override", "  shell  "));
  ASSERT_TRUE(click("add_tool_override"));
  ASSERT_TRUE(click("override_mode_0"));  // Confirm → Deny
  ASSERT_TRUE(click("section_dod"));
  ASSERT_TRUE(type("workflow_max_diagnostics", "+7"));
  ASSERT_TRUE(type("workflow_allowed_prefixes", " src/ , ,docs/"));
  // The new server goes after the agent's own.
  const std::size_t n = app_.config_doc["task"]["mcp"]["servers"].size();
  ASSERT_TRUE(click("add_mcp_server"));
  ASSERT_TRUE(type(fmt::format("mcp_name_{}", n), "notes"));
  ASSERT_TRUE(type(fmt::format("mcp_args_{}", n), "-y  server-notes /srv"));
  ASSERT_TRUE(click("save_config"));
  EXPECT_EQ(app_.config_status, text("agent-config-saved"));

  const json stored = agent_config();
  EXPECT_EQ(stored["permissions"]["tool_overrides"], json::array({{{"tool_name", "shell"}, {"mode", "Deny"}}}));
  EXPECT_EQ(stored["task"]["completion_criteria"]["max_diagnostics"], 7);
  EXPECT_EQ(stored["task"]["completion_criteria"]["allowed_path_prefixes"], json({"src/", "docs/"}));
  ASSERT_EQ(stored["task"]["mcp"]["servers"].size(), n + 1) << stored["task"]["mcp"].dump();
  const json& added = stored["task"]["mcp"]["servers"][n];
  EXPECT_EQ(added["name"], "notes");
  EXPECT_EQ(added["args"], json({"-y", "server-notes", "/srv"}));
  EXPECT_EQ(added["transport"], "auto");
  EXPECT_EQ(added["max_parallel"], 1);
}

TEST_F(PanelToolsPage, AFailedCatalogueStandsUntilTheConnectionChanges) {
  EXPECT_EQ(interrupt().first, 0);
  frame();
  const std::string error = app_.tools.tool_catalogue_error;
  ASSERT_FALSE(error.empty());
  EXPECT_FALSE(app_.tools.tool_catalogue.has_value());
  ASSERT_NE(ui_.find(error), nullptr);
  EXPECT_EQ(ui_.find(error)->state, "#E94560");

  // The agent is back, but the page does not ask again on its own.
  ASSERT_NO_FATAL_FAILURE(start_server());
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(app_.tools.tool_catalogue_error, error);
  EXPECT_FALSE(app_.tools.tool_catalogue.has_value());
  ASSERT_NE(ui_.find(error), nullptr);

  panel::reconnect_agent(app_);
  frame();
  EXPECT_TRUE(app_.tools.tool_catalogue_error.empty());
  ASSERT_TRUE(app_.tools.tool_catalogue.has_value());
  EXPECT_EQ((*app_.tools.tool_catalogue)["tools"].size(), agent_get("/api/tools")["tools"].size());
}

}  // namespace
}  // namespace zelt::testing
