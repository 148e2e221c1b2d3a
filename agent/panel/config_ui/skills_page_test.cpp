#include "agent/panel/config_ui/skills_page.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/panel/testing/config_page_frames.hpp"
#include "base/http/testing/scripted_http_server.hpp"

namespace zelt::panel {
namespace {

using http::testing::RecordedRequest;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using nlohmann::json;

// The Skills page in headless frames against a scripted agent, for replies the real one does not
// give; the clock of the new skill's id is the test's.
class SkillsPage : public testing::ConfigPageFrames {
 protected:
  SkillsPage() {
    connect(agent_.port());
    state_.unix_seconds = [this] { return now_; };
  }
  void draw_page(ConfigPageContext& context) override { draw_skills_page(context, state_); }
  void catalogue(const char* body) { agent_.answer_target("/api/skills", ScriptedResponse::json(200, body)); }
  std::vector<json> posted() {
    std::vector<json> bodies;
    for (const RecordedRequest& r : agent_.requests())
      if (r.method == "POST") bodies.push_back(json::parse(r.body));
    return bodies;
  }
  std::size_t reads() {
    std::size_t n = 0;
    for (const RecordedRequest& r : agent_.requests()) n += r.method == "GET";
    return n;
  }

  ScriptedHttpServer agent_;
  SkillsPageState state_;
  std::int64_t now_ = 1700000000;
};

TEST_F(SkillsPage, TheCatalogueIsReadByItsRules) {
  catalogue(R"({"customs": []})");
  frame();
  frame();
  // Without a built-in list the page asks on every frame and shows only the title.
  EXPECT_EQ(reads(), 2u);
  EXPECT_EQ(ui_.find(text("agent-config-skills-no-builtin")), nullptr);

  agent_.push_for_target("/api/skills", ScriptedResponse::json(200, R"({"builtins": []})"));
  frame();
  EXPECT_NE(ui_.find(text("agent-config-skills-no-builtin")), nullptr);
  frame();
  EXPECT_EQ(reads(), 3u);

  state_.skills_catalog = json::parse(R"({"builtins": [{"id": "web"}, {"id": "plan", "name": "Plan", "enabled": false,
    "description": "Plans first"}, {"id": "x", "name": 3, "enabled": "no"}],
    "customs": [{"id": "c1", "name": "Mine", "enabled": false}, {"id": "c2"}]})");
  frame();
  const struct {
    const char* box;
    const char* label;
    bool ticked;
  } boxes[] = {{"skill_web", "?", true},           {"skill_plan", "Plan", false}, {"skill_x", "?", true},
               {"custom_skill_0", "Mine", false}, {"custom_skill_1", "?", true}};
  for (const auto& b : boxes) {
    SCOPED_TRACE(b.box);
    ASSERT_NE(ui_.find(b.box), nullptr);
    EXPECT_EQ(ui_.find(b.box)->label, b.label);
    EXPECT_EQ(ui_.find(b.box)->state, b.ticked ? "checked" : "");
  }
  EXPECT_NE(ui_.find("Plans first"), nullptr);
}

TEST_F(SkillsPage, TogglesAndADeletionAreSentThenTheCatalogueIsReadAgain) {
  catalogue(R"({"builtins": [{"id": "web", "name": "Web"}], "customs": [{"id": "c1", "name": "Mine"}]})");
  agent_.answer_body(R"("action":"delete")", ScriptedResponse::json(200, R"({"ok": false, "error": "gone"})"));
  agent_.answer_body(R"("action":"toggle")", ScriptedResponse::json(200, R"({"ok": true})"));
  frame();
  ASSERT_TRUE(click("skill_web"));
  ASSERT_TRUE(click("custom_skill_0"));
  ASSERT_TRUE(click("custom_delete_0"));
  EXPECT_EQ(posted(), (std::vector<json>{{{"action", "toggle"}, {"id", "web"}, {"enabled", false}, {"builtin", true}},
                                         {{"action", "toggle"}, {"id", "c1"}, {"enabled", false}, {"builtin", false}},
                                         {{"action", "delete"}, {"id", "c1"}}}));
  // Each action was followed by a read, whatever its outcome: the first frame's, then three.
  EXPECT_EQ(reads(), 4u);
}

TEST_F(SkillsPage, TheEditorOpensSavesAndKeepsItsInputOnAFailure) {
  catalogue(R"({"builtins": [], "customs": [{"id": "c1", "name": "Mine", "tags": ["x", 3, "y"], "extra": 1}]})");
  frame();
  ASSERT_TRUE(click("custom_edit_0"));
  ASSERT_NE(ui_.find("skill_tags"), nullptr);
  EXPECT_EQ(ui_.find("skill_tags")->value, "x, y");
  EXPECT_EQ(ui_.find("f_name")->value, "Mine");
  // The add button replaces the open editor, unsaved edits and all.
  ASSERT_TRUE(type("f_name", "Changed"));
  now_ = -5;
  ASSERT_TRUE(click("skill_add"));
  EXPECT_EQ(*state_.skill_editor, json({{"id", "skill_0"},
                                        {"name", text("agent-config-skills-new-name")},
                                        {"description", ""},
                                        {"system_prompt", ""},
                                        {"tags", json::array()},
                                        {"enabled", true}}));
  now_ = 1700000000;
  ASSERT_TRUE(click("custom_edit_0"));
  ASSERT_TRUE(type("skill_tags", " a , ,b"));
  EXPECT_EQ((*state_.skill_editor)["tags"], json({"a", "b"}));

  agent_.push_for("upsert", ScriptedResponse::json(200, R"({"ok": false, "error": "disk full"})"));
  ASSERT_TRUE(click("skill_save"));
  EXPECT_EQ(status_, localized_text_args(true, "agent-config-skills-save-failed", {{"error", "disk full"}}));
  ASSERT_TRUE(state_.skill_editor.has_value());
  EXPECT_EQ((*state_.skill_editor)["tags"], json({"a", "b"}));

  agent_.push_for("upsert", ScriptedResponse::json(200, R"({"ok": true})"));
  const std::size_t before = reads();
  ASSERT_TRUE(click("skill_save"));
  EXPECT_EQ(status_, text("agent-config-skills-saved"));
  EXPECT_FALSE(state_.skill_editor.has_value());
  EXPECT_EQ(reads(), before + 1);
  const json sent = posted().back();
  EXPECT_EQ(sent["action"], "upsert");
  EXPECT_EQ(sent["skill"], json({{"id", "c1"}, {"name", "Mine"}, {"description", ""}, {"system_prompt", ""},
                                 {"tags", {"a", "b"}}, {"extra", 1}}));

  ASSERT_TRUE(click("skill_add"));
  EXPECT_EQ((*state_.skill_editor)["id"], "skill_1700000000");
  ASSERT_TRUE(click("skill_cancel"));
  EXPECT_FALSE(state_.skill_editor.has_value());
}

}  // namespace
}  // namespace zelt::panel
