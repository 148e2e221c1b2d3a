// The panel's Skills page against a real `zelt-agent serve`, in headless frames: a built-in skill
// switched off shows the agent's new value after the frame, and a custom skill is added (its id
// from the page's clock), edited and deleted through the agent's routes.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/integration/panel_page_fixture.hpp"

namespace zelt::testing {
namespace {

using nlohmann::json;

class PanelSkillsPage : public PanelPageTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_page(panel::PanelPage::Skills));
    app_.skills.unix_seconds = [] { return std::int64_t{1700000000}; };
  }
  // The agent's entry of `list` with `id`; null when it has none.
  json agent_skill(const char* list, const std::string& id) {
    const json catalogue = agent_get("/api/skills");
    for (const json& skill : catalogue[list])
      if (skill.is_object() && skill.value("id", "") == id) return skill;
    return nullptr;
  }
};

TEST_F(PanelSkillsPage, ABuiltInSwitchShowsTheAgentsValueAndACustomSkillGoesThroughItsLife) {
  frame();
  const json builtins = app_.skills.skills_catalog["builtins"];
  ASSERT_TRUE(builtins.is_array() && !builtins.empty()) << app_.skills.skills_catalog.dump();
  const std::string builtin = builtins[0]["id"];
  const std::string box = "skill_" + builtin;
  ASSERT_NE(ui_.find(box), nullptr);
  const bool was_on = ui_.find(box)->state == "checked";
  ASSERT_TRUE(click(box));
  EXPECT_EQ(agent_skill("builtins", builtin)["enabled"], !was_on);
  EXPECT_EQ(ui_.find(box)->state, was_on ? "" : "checked");

  ASSERT_TRUE(click("skill_add"));
  ASSERT_TRUE(type("f_name", "Release notes"));
  // A multi-line field: Enter would be a new line, so the edit ends with the next click.
  ASSERT_TRUE(ui_.type_into("multisystem_prompt", "Write the release notes.", drawer(), false, false));
  ASSERT_TRUE(type("skill_tags", " a , ,b"));
  ASSERT_TRUE(click("skill_save"));
  EXPECT_EQ(app_.config_status, text("agent-config-skills-saved"));
  EXPECT_FALSE(app_.skills.skill_editor.has_value());
  json stored = agent_skill("customs", "skill_1700000000");
  ASSERT_TRUE(stored.is_object()) << agent_get("/api/skills")["customs"].dump();
  EXPECT_EQ(stored["name"], "Release notes");
  EXPECT_EQ(stored["tags"], json({"a", "b"}));
  EXPECT_EQ(stored["enabled"], true);
  // The page's catalogue was read again after the save.
  ASSERT_NE(ui_.find("custom_edit_0"), nullptr);
  EXPECT_EQ(ui_.find("custom_skill_0")->label, "Release notes");

  ASSERT_TRUE(click("custom_edit_0"));
  ASSERT_TRUE(type("f_description", "For each tagged release"));
  ASSERT_TRUE(click("skill_save"));
  stored = agent_skill("customs", "skill_1700000000");
  EXPECT_EQ(stored["description"], "For each tagged release");
  EXPECT_EQ(stored["system_prompt"], "Write the release notes.");

  ASSERT_TRUE(click("custom_delete_0"));
  EXPECT_TRUE(agent_skill("customs", "skill_1700000000").is_null());
  EXPECT_EQ(ui_.find("custom_edit_0"), nullptr);
}

}  // namespace
}  // namespace zelt::testing
