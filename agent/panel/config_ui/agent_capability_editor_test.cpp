#include "agent/panel/config_ui/agent_capability_editor.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/panel/testing/headless_ui.hpp"
#include "agent/panel/ui/panel_text.hpp"

namespace zelt::panel {
namespace {

using nlohmann::json;
using testing::HeadlessUi;

// The editor in headless frames over a document of the test's own, for one agent at a time.
class CapabilityEditor : public ::testing::Test {
 protected:
  HeadlessUi::Draw drawer(const std::string& agent) {
    return [this, agent] { agent_capability_editor(true, doc_, agent); };
  }
  void frame(const std::string& agent) { ui_.frame(drawer(agent)); }
  bool click(std::string_view id, const std::string& agent) { return ui_.click(id, drawer(agent)); }
  json record(const std::string& agent) const { return doc_["task"]["agent_capabilities"][agent]; }

  HeadlessUi ui_;
  json doc_ = json::object();
};

TEST_F(CapabilityEditor, TheSwitchMakesTheDefaultRecordAndRemovesItWhateverItHeld) {
  const json editor_default = {
      {"tools_deny",
       {"run_shell_command", "bg_shell", "terminal_command", "run_project_tests", "web_search", "fetch_url",
        "download_file", "copy_website", "browser_navigate", "browser_snapshot", "browser_act", "browser_status"}}};
  const struct {
    const char* agent;
    json made;
  } cases[] = {{"editor", editor_default}, {"ops", json::object()}, {"custom_1", json::object()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.agent);
    doc_ = {{"task", 3}};
    frame(c.agent);
    EXPECT_EQ(doc_, json({{"task", 3}}));  // nothing is drawn or written without a record
    EXPECT_EQ(ui_.find(std::string("cap_tools_deny_") + c.agent), nullptr);
    ASSERT_TRUE(click(std::string("cap_on_") + c.agent, c.agent));
    EXPECT_EQ(record(c.agent), c.made);
    EXPECT_EQ(record(c.agent).dump(), c.made.dump());  // the names in their order
    ASSERT_NE(ui_.find(std::string("cap_tools_deny_") + c.agent), nullptr);
    EXPECT_EQ(ui_.find("cap_restore_editor") != nullptr, std::string(c.agent) == "editor");

    doc_["task"]["agent_capabilities"][c.agent] = {{"tools_allow", {"a"}}, {"other", 1}};
    frame(c.agent);
    ASSERT_TRUE(click(std::string("cap_on_") + c.agent, c.agent));
    EXPECT_EQ(doc_["task"]["agent_capabilities"], json::object());
    EXPECT_EQ(ui_.find(std::string("cap_tools_deny_") + c.agent), nullptr);
  }
}

TEST_F(CapabilityEditor, EachKeyIsWrittenAsTheRowShowsIt) {
  const struct {
    const char* name;
    json before;  // the record of "ops"
    json after;   // after one frame
  } cases[] = {
      {"a record of another kind becomes an empty object", "text", json::object()},
      {"an empty deny list is never stored", {{"tools_deny", json::array()}}, json::object()},
      {"a number in a list is dropped once written", {{"tools_deny", {"a", 5, "b"}}}, {{"tools_deny", {"a", "b"}}}},
      {"an allow list that is not an array is off", {{"tools_allow", "x"}}, {{"tools_allow", "x"}}},
      {"an empty allow list stays", {{"tools_allow", json::array()}}, {{"tools_allow", json::array()}}},
      {"an unknown tier is kept", {{"max_tier", "core"}}, {{"max_tier", "core"}}},
      {"a tier that is not a text goes", {{"max_tier", 2}}, json::object()},
      {"other keys stay", {{"note", "n"}, {"skills_allow", {"s", 1}}}, {{"note", "n"}, {"skills_allow", {"s"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    doc_ = {{"task", {{"agent_capabilities", {{"ops", c.before}}}}}};
    frame("ops");
    EXPECT_EQ(record("ops"), c.after);
  }
  doc_ = {{"task", {{"agent_capabilities", {{"ops", {{"tools_deny", {"a", 5, "b"}}}}}}}}};
  frame("ops");
  EXPECT_EQ(ui_.find("cap_tools_deny_ops")->value, "a, b");
}

TEST_F(CapabilityEditor, TheSwitchesTheTierAndTheRestore) {
  doc_ = {{"task", {{"agent_capabilities", {{"editor", {{"max_tier", "Core"}, {"tools_deny", {"x"}}}}}}}}};
  frame("editor");
  EXPECT_EQ(ui_.find("cap_tier_editor")->label, localized_text(true, "agent-config-fields-tier-core"));
  // Switching the allow list on stores an empty list, which differs from having none.
  ASSERT_TRUE(click("cap_tools_allow_editor_on", "editor"));
  EXPECT_EQ(record("editor")["tools_allow"], json::array());
  ASSERT_TRUE(ui_.type_into("cap_tools_allow_editor", " read_file ,, list_dir, ", drawer("editor")));
  EXPECT_EQ(record("editor")["tools_allow"], json({"read_file", "list_dir"}));
  ASSERT_TRUE(click("cap_skills_allow_editor_on", "editor"));
  EXPECT_EQ(record("editor")["skills_allow"], json::array());
  ASSERT_TRUE(click("cap_skills_allow_editor_on", "editor"));
  EXPECT_FALSE(record("editor").contains("skills_allow"));
  // Clearing the deny text (blanks only) removes the key.
  ASSERT_TRUE(ui_.type_into("cap_tools_deny_editor", " ", drawer("editor")));
  EXPECT_FALSE(record("editor").contains("tools_deny"));
  // "Follow" removes the tier.
  ASSERT_TRUE(click("cap_tier_editor", "editor"));
  ASSERT_TRUE(click("cap_tier_editor_0", "editor"));
  EXPECT_FALSE(record("editor").contains("max_tier"));
  ASSERT_TRUE(click("cap_tier_editor", "editor"));
  ASSERT_TRUE(click("cap_tier_editor_3", "editor"));
  EXPECT_EQ(record("editor")["max_tier"], "Extended");

  // The restore replaces the record whole.
  ASSERT_TRUE(click("cap_restore_editor", "editor"));
  EXPECT_EQ(record("editor"), editor_default_capabilities());
}

}  // namespace
}  // namespace zelt::panel
