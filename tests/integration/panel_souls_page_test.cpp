// The panel's Souls page against a real `zelt-agent serve`, in headless frames: the agent list and
// its selection over documents of the test's own, the custom agents' ids, the tone kept as
// stored, the default soul loaded and restored from the agent, and an agent added and saved.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/integration/panel_page_fixture.hpp"

namespace zelt::testing {
namespace {

using nlohmann::json;

class PanelSoulsPage : public PanelPageTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start_page(panel::PanelPage::Souls)); }
  // The labels of the agent choice's entries: the list opened, read and closed again.
  std::vector<std::string> listed_agents() {
    std::vector<std::string> labels;
    if (!click("setup_agent")) return labels;
    for (int i = 0; const panel::DumpItem* item = ui_.find("setup_agent_" + std::to_string(i)); ++i)
      labels.push_back(item->label);
    // A click beside the open list closes it.
    click(text("agent-config-agents-title"));
    EXPECT_NE(ui_.find("setup_agent")->state, "open");
    return labels;
  }
  std::string& selected() { return app_.souls.selected_agent_id; }
  json soul_default(const std::string& agent) {
    const auto answer = get(base() + "/api/agents/soul-default?agent=" + agent);
    EXPECT_TRUE(answer && answer->status == 200);
    return body(answer);
  }
};

TEST_F(PanelSoulsPage, TheAgentListAndTheSelectionFollowTheDocument) {
  frame();
  ASSERT_TRUE(app_.config_loaded) << app_.config_status;
  const std::string assistant = text("agent-config-agents-builtin-assistant"), editor = text("agent-config-agents-builtin-editor"),
                    developer = text("agent-config-agents-builtin-developer"), ops = text("agent-config-agents-builtin-ops");
  const struct {
    const char* name;
    json document;
    std::string selected_before;
    std::vector<std::string> listed;
    std::string selected;
    const char* row_button;
  } cases[] = {
      {"an empty document", json::object(), "ops", {assistant, editor, developer, ops}, "ops", "hide_builtin"},
      {"an unknown selection takes the first", {{"hidden_builtin_agent_ids", {"assistant"}}}, "gone",
       {editor, developer, ops}, "editor", "hide_builtin"},
      {"a custom agent with a built-in id is listed once under its name",
       {{"custom_agents", {{{"id", "editor"}, {"name", "Writer"}}, {{"id", "c"}, {"name", "C"}}}}}, "editor",
       {assistant, "Writer", developer, ops, "C"}, "editor", "hide_builtin"},
      {"a custom agent without a text id is not listed", {{"custom_agents", {{{"id", 5}, {"name", "Five"}}, "x"}}},
       "assistant", {assistant, editor, developer, ops}, "assistant", "hide_builtin"},
      {"all four hidden", {{"hidden_builtin_agent_ids", {"assistant", "editor", "developer", "ops"}}}, "ops", {},
       "assistant", "restore_builtin"},
      {"a custom agent", {{"custom_agents", {{{"id", "custom_1"}, {"name", "Mine"}}}}}, "custom_1",
       {assistant, editor, developer, ops, "Mine"}, "custom_1", "delete_custom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app_.config_doc = c.document;
    selected() = c.selected_before;
    frame();
    EXPECT_EQ(listed_agents(), c.listed);
    EXPECT_EQ(selected(), c.selected);
    EXPECT_NE(ui_.find(c.row_button), nullptr);
    const bool custom = std::string(c.row_button) == "delete_custom";
    EXPECT_EQ(ui_.find(text("agent-config-agents-custom-info")) != nullptr, custom);
    EXPECT_EQ(ui_.find("f_name") != nullptr, custom);
  }

  // An empty document after one frame, and the built-in soul's line with its button.
  app_.config_doc = json::object();
  frame();
  EXPECT_EQ(app_.config_doc["hidden_builtin_agent_ids"], json::array());
  EXPECT_EQ(app_.config_doc["custom_agents"], json::array());
  EXPECT_EQ(app_.config_doc["agent_init"], json({{"global_user_context", ""}}));
  EXPECT_NE(ui_.find(text("agent-config-agents-using-builtin")), nullptr);
  EXPECT_NE(ui_.find("load_default_soul"), nullptr);

  // The restore with every built-in hidden shows only "assistant" again.
  app_.config_doc = {{"hidden_builtin_agent_ids", {"assistant", "editor", "developer", "ops"}}};
  frame();
  ASSERT_TRUE(click("restore_builtin"));
  EXPECT_EQ(app_.config_doc["hidden_builtin_agent_ids"], json({"editor", "developer", "ops"}));
  frame();
  EXPECT_EQ(listed_agents(), std::vector<std::string>{assistant});
}

TEST_F(PanelSoulsPage, HidingAddingAndDeleting) {
  frame();
  app_.config_doc = json::object();
  selected() = "editor";
  frame();
  ASSERT_TRUE(click("hide_builtin"));
  EXPECT_EQ(app_.config_doc["hidden_builtin_agent_ids"], json({"editor"}));
  EXPECT_EQ(selected(), "assistant");
  EXPECT_EQ(listed_agents().size(), 3u);

  ASSERT_TRUE(click("add_agent"));
  EXPECT_EQ(selected(), "custom_1");
  EXPECT_EQ(app_.config_doc["custom_agents"],
            json::array({{{"id", "custom_1"},
                          {"name", panel::localized_text_args(true, "agent-config-agents-new-name", {{"n", "1"}})},
                          {"description", text("agent-config-agents-new-description")},
                          {"system_prompt", text("agent-config-agents-new-prompt")}}}));
  frame();
  EXPECT_EQ(ui_.find("f_name")->value, panel::localized_text_args(true, "agent-config-agents-new-name", {{"n", "1"}}));
  ASSERT_TRUE(click("delete_custom"));
  EXPECT_EQ(app_.config_doc["custom_agents"], json::array());
  EXPECT_EQ(selected(), "assistant");
  ASSERT_TRUE(click("add_agent"));
  EXPECT_EQ(selected(), "custom_1");
  ASSERT_TRUE(click("add_agent"));
  EXPECT_EQ(selected(), "custom_2");

  // Deleting custom_1 keeps its soul and capabilities; the next agent takes an id no agent holds,
  // so deleting one never takes another with it.
  app_.config_doc["agent_init"]["agents"]["custom_1"] = {{"soul", "kept"}};
  app_.config_doc["task"]["agent_capabilities"]["custom_1"] = {{"tools_deny", {"x"}}};
  selected() = "custom_1";
  frame();
  ASSERT_TRUE(click("delete_custom"));
  EXPECT_EQ(app_.config_doc["agent_init"]["agents"]["custom_1"]["soul"], "kept");
  EXPECT_EQ(app_.config_doc["task"]["agent_capabilities"]["custom_1"], json({{"tools_deny", {"x"}}}));
  ASSERT_TRUE(click("add_agent"));
  EXPECT_EQ(selected(), "custom_3");
  ASSERT_TRUE(click("delete_custom"));
  ASSERT_EQ(app_.config_doc["custom_agents"].size(), 1u);
  EXPECT_EQ(app_.config_doc["custom_agents"][0]["id"], "custom_2");
}

TEST_F(PanelSoulsPage, TheToneIsShownAndKeptAsStored) {
  frame();
  app_.config_doc = {{"agent_init", {{"agents", {{"assistant", {{"tone", "formal"}}}}}}}};
  selected() = "assistant";
  frame();
  EXPECT_EQ(ui_.find("agent_tone")->label, text("agent-config-agents-tone-balanced"));
  ASSERT_TRUE(click("agent_tone"));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ui_.find("agent_tone_" + std::to_string(i))->state, "") << i;
  const json soul = app_.config_doc["agent_init"]["agents"]["assistant"];
  EXPECT_EQ(soul, json({{"tone", "formal"}, {"display_name", ""}, {"role_description", ""}, {"soul", ""},
                        {"operating_rules", ""}, {"user_context", ""}, {"custom_instructions", ""},
                        {"customized", false}}));
  ASSERT_TRUE(click("agent_tone_1"));
  EXPECT_EQ(app_.config_doc["agent_init"]["agents"]["assistant"]["tone"], "Formal");

  app_.config_doc["agent_init"]["agents"]["assistant"]["tone"] = "";
  frame();
  EXPECT_EQ(app_.config_doc["agent_init"]["agents"]["assistant"]["tone"], "Balanced");
}

TEST_F(PanelSoulsPage, TheDefaultSoulComesFromTheAgent) {
  frame();
  app_.config_doc["agent_init"] = json::object();
  selected() = "ops";
  frame();
  ASSERT_TRUE(click("load_default_soul"));
  const json ops = soul_default("ops");
  ASSERT_TRUE(ops.is_object() && !ops.empty()) << ops;
  // The loaded soul is in the editor on the same frame: drawn and written back.
  EXPECT_EQ(ui_.find("f_display_name")->value, ops.value("display_name", ""));
  EXPECT_EQ(app_.config_doc["agent_init"]["agents"]["ops"]["tone"], "Technical");
  EXPECT_EQ(ui_.find(text("agent-config-agents-using-builtin")), nullptr);

  ASSERT_TRUE(type("f_display_name", "changed"));
  ASSERT_TRUE(click("restore_default_soul"));
  EXPECT_EQ(app_.config_status, text("agent-config-agents-soul-restored"));
  frame();
  EXPECT_EQ(ui_.find("f_display_name")->value, ops.value("display_name", ""));
  for (const auto& [key, value] : ops.items()) EXPECT_EQ(app_.config_doc["agent_init"]["agents"]["ops"][key], value) << key;

  // With the agent gone the load changes nothing and says nothing; the restore says why.
  const json developer = soul_default("developer");
  EXPECT_EQ(interrupt().first, 0);
  selected() = "developer";
  app_.config_status = "before";
  frame();
  const json before = app_.config_doc;
  ASSERT_TRUE(click("load_default_soul"));
  EXPECT_EQ(app_.config_doc, before);
  EXPECT_EQ(app_.config_status, "before");
  ASSERT_TRUE(click("restore_default_soul"));
  EXPECT_EQ(app_.config_doc, before);
  const std::string failed = panel::localized_text_args(true, "agent-config-agents-soul-load-failed", {{"error", ""}});
  EXPECT_TRUE(app_.config_status.starts_with(failed) && app_.config_status.size() > failed.size()) << app_.config_status;
}

TEST_F(PanelSoulsPage, AnAgentAddedRenamedAndSavedReachesTheAgent) {
  frame();
  ASSERT_TRUE(click("add_agent"));
  const std::string id = selected();
  ASSERT_TRUE(type("f_name", "Reviewer"));
  // In a multi-line field Enter is a line break, so the typing is not ended by one.
  ASSERT_TRUE(ui_.type_into("multisystem_prompt", "Review the change.", drawer(), false, false));
  ASSERT_TRUE(click("cap_on_" + id));
  ASSERT_TRUE(type("cap_tools_deny_" + id, "web_search, fetch_url"));
  ASSERT_TRUE(click("save_config"));
  EXPECT_EQ(app_.config_status, text("agent-config-saved"));
  const json stored = agent_config();
  const json& custom = stored["custom_agents"];
  const auto found = std::find_if(custom.begin(), custom.end(), [&](const json& a) { return a.value("id", "") == id; });
  ASSERT_NE(found, custom.end()) << custom;
  EXPECT_EQ((*found)["name"], "Reviewer");
  EXPECT_EQ((*found)["system_prompt"], "Review the change.");
  EXPECT_EQ(stored["task"]["agent_capabilities"][id]["tools_deny"], json({"web_search", "fetch_url"}));
  const RunResult listed = run({"config", "get", "custom_agents"});
  EXPECT_NE(listed.out.find("Reviewer"), std::string::npos) << listed.out << listed.err;
}

}  // namespace
}  // namespace zelt::testing
