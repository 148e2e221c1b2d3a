#include "agent/panel/config_ui/tools_page.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/panel/testing/config_page_frames.hpp"
#include "base/http/testing/closed_port.hpp"

namespace zelt::panel {
namespace {

using nlohmann::json;

// The Tools page in headless frames over a document of the test's own; the client points at a port
// where nothing listens (the page itself never asks the agent for anything).
class ToolsPage : public testing::ConfigPageFrames {
 protected:
  ToolsPage() {
    connect(http::testing::free_loopback_port(), 6000);
  }
  void draw_page(ConfigPageContext& context) override { draw_tools_page(context, state_); }

  ToolsPageState state_;
};

TEST_F(ToolsPage, OneFrameOverAnEmptyDocumentStoresTheShownDefaultsAndNoClosedSection) {
  frame();
  EXPECT_NE(ui_.find("tools_loading"), nullptr);
  EXPECT_EQ(doc_["max_tier"], "Standard");
  const json& task = doc_["task"];
  const json expected = {{"profile", "standard"},
                         {"plan_mode", "auto"},
                         {"require_plan_approval", false},
                         {"batch_confirm_writes", false},
                         {"steering_enabled", false},
                         {"skills_lazy_load", false},
                         {"delegation_auto_write_tools", false},
                         {"delegation_worktree", false},
                         {"workflow_dag_enabled", true},
                         {"workflow_max_parallel", 3},
                         {"scheduled_max_parallel", 2},
                         {"scheduled_interactive_reserved_slots", 1},
                         {"provider_max_concurrent", 4},
                         {"scheduler_aging_secs", 300},
                         {"local_provider_max_concurrent", 0},
                         {"workflow_auto_advance", false},
                         {"session_trace", false},
                         {"agent_teams_enabled", false},
                         {"group_digest_enabled", false}};
  for (const auto& [key, value] : expected.items()) {
    SCOPED_TRACE(key);
    EXPECT_EQ(task[key], value);
  }
  for (const char* closed : {"completion_criteria", "delegation", "terminal", "hooks"}) EXPECT_FALSE(task.contains(closed)) << closed;
  // The classifier's object is made, its mode left alone.
  EXPECT_EQ(task["intent_classifier"], json::object());
  EXPECT_EQ(doc_["permissions"], json({{"tool_overrides", json::array()}}));
  EXPECT_EQ(task["mcp"], json({{"enabled", false}, {"auto_start", false}, {"warm_on_start", false}, {"servers", json::array()}}));
}

TEST_F(ToolsPage, AnOpenedSectionWritesItsDefaultsAndAClosedOneIsLeftAlone) {
  const struct {
    const char* section;
    const char* member;
    json written;
  } cases[] = {
      {"section_dod", "completion_criteria",
       {{"level", "medium"},
        {"reviewer", "high"},
        {"tests_must_pass", false},
        {"max_diagnostics", nullptr},
        {"allowed_path_prefixes", json::array()},
        {"allow_skip_when_unavailable", true},
        {"doc_file_extensions", json::array()},
        {"tooling_path_prefixes", {"tools/", "scripts/", "bin/"}}}},
      {"section_delegation", "delegation",
       {{"max_spawn_depth", 2}, {"iteration_budget", 90}, {"spawn_paused", false}, {"inherit_mcp_toolsets", false}}},
      {"section_delegation", "terminal", {{"backend", "local"}, {"docker_image", ""}, {"ssh_target", ""}, {"ssh_workdir", ""}}},
      {"section_hooks", "hooks", {{"enabled", false}, {"timeout_secs", 30}, {"pre_tool", ""}, {"post_tool", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    doc_ = {{"task", {{"hooks", "kept while closed"}}}};
    if (std::string_view(c.member) == "hooks") doc_ = json::object();
    frame();
    EXPECT_EQ(item(c.section).state, "");
    ASSERT_TRUE(click(c.section));
    EXPECT_EQ(item(c.section).state, "open");
    EXPECT_EQ(doc_["task"][c.member], c.written);
    if (std::string_view(c.member) != "hooks") { EXPECT_EQ(doc_["task"]["hooks"], "kept while closed"); }
    ASSERT_TRUE(click(c.section));  // closed again for the next case
  }
}

TEST_F(ToolsPage, TheIntentClassifierIsWrittenOnlyWhenToggled) {
  const struct {
    json stored;  // the mode, null for none
    bool ticked;
    const char* after_click;
  } cases[] = {{nullptr, false, "on"}, {"shadow", true, "off"}, {"on", true, "off"}, {"off", false, "on"}, {"later", false, "on"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.dump());
    doc_ = json::object();
    if (!c.stored.is_null()) doc_["task"]["intent_classifier"]["mode"] = c.stored;
    frame();
    frame();
    EXPECT_EQ(item("intent_classifier").state, c.ticked ? "checked" : "");
    EXPECT_EQ(doc_["task"]["intent_classifier"].contains("mode"), !c.stored.is_null());
    if (!c.stored.is_null()) { EXPECT_EQ(doc_["task"]["intent_classifier"]["mode"], c.stored); }
    ASSERT_TRUE(click("intent_classifier"));
    EXPECT_EQ(doc_["task"]["intent_classifier"]["mode"], c.after_click);
  }
}

TEST_F(ToolsPage, AStoredChoiceWithoutAMatchIsShownByItsRuleAndKept) {
  const struct {
    const char* combo;
    const char* section;  // opened first, when not empty
    json::json_pointer path;
    const char* stored;
    std::string shown;
  } cases[] = {
      {"workflow_plan_mode", "", json::json_pointer("/task/plan_mode"), "think", text("agent-config-tools-plan-auto")},
      {"workflow_profile", "", json::json_pointer("/task/profile"), "quick", text("agent-config-tools-profile-standard")},
      {"workflow_max_tier", "", json::json_pointer("/max_tier"), "Ultra", "Ultra"},
      {"panel_dod_level", "section_dod", json::json_pointer("/task/completion_criteria/level"), "strict", "medium"},
      {"panel_reviewer_mode", "section_dod", json::json_pointer("/task/completion_criteria/reviewer"), "HIGH", "high"},
      {"workflow_terminal_backend", "section_delegation", json::json_pointer("/task/terminal/backend"), "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.combo);
    doc_ = json::object();
    doc_[c.path] = c.stored;
    frame();
    if (*c.section != '\0') { ASSERT_TRUE(click(c.section)); }
    EXPECT_EQ(item(c.combo).label, c.shown);
    EXPECT_EQ(doc_[c.path], c.stored);
    if (*c.section != '\0') { ASSERT_TRUE(click(c.section)); }
  }
}

TEST_F(ToolsPage, TheMaxDiagnosticsTextIsAn64BitCountOrNull) {
  const struct {
    const char* typed;
    json stored;
  } cases[] = {{" 42 ", 42u},
               {"+7", 7u},
               {"18446744073709551615", 18446744073709551615u},
               {"-3", nullptr},
               {"forty", nullptr},
               {"", nullptr},
               {"18446744073709551616", nullptr},
               {"99999999999999999999", nullptr},
               {"4 2", nullptr}};
  frame();
  ASSERT_TRUE(click("section_dod"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    ASSERT_TRUE(type("workflow_max_diagnostics", c.typed));
    EXPECT_EQ(doc_["task"]["completion_criteria"]["max_diagnostics"], c.stored);
  }
  // A stored count is shown as its decimal text, anything else as an empty field.
  doc_["task"]["completion_criteria"]["max_diagnostics"] = 12;
  frame();
  EXPECT_EQ(item("workflow_max_diagnostics").value, "12");
  doc_["task"]["completion_criteria"]["max_diagnostics"] = -12;
  frame();
  EXPECT_EQ(item("workflow_max_diagnostics").value, "");
  EXPECT_TRUE(doc_["task"]["completion_criteria"]["max_diagnostics"].is_null());
}

TEST_F(ToolsPage, ListLinesAreSplitAtCommasTrimmedWithoutEmptyPieces) {
  frame();
  ASSERT_TRUE(click("section_dod"));
  const struct {
    const char* field;
    const char* member;
  } cases[] = {{"workflow_allowed_prefixes", "allowed_path_prefixes"},
               {"workflow_doc_exts", "doc_file_extensions"},
               {"workflow_tooling_prefixes", "tooling_path_prefixes"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    ASSERT_TRUE(type(c.field, " alpha , ,beta,, gamma "));
    EXPECT_EQ(doc_["task"]["completion_criteria"][c.member], json({"alpha", "beta", "gamma"}));
    frame();
    EXPECT_EQ(item(c.field).value, "alpha, beta, gamma");
  }
  // The tooling line shows its default for a member that is not an array; non-texts are dropped.
  doc_["task"]["completion_criteria"]["tooling_path_prefixes"] = "bin/";
  doc_["task"]["completion_criteria"]["doc_file_extensions"] = json::array({".md", 3, ".txt"});
  frame();
  EXPECT_EQ(item("workflow_tooling_prefixes").value, "tools/, scripts/, bin/");
  EXPECT_EQ(doc_["task"]["completion_criteria"]["doc_file_extensions"], json({".md", ".txt"}));
}

TEST_F(ToolsPage, ANegativeOrFractionalCountIsShownAndStoredAsTheDefault) {
  const struct {
    const char* key;
    json stored;
    std::uint64_t written;
  } cases[] = {{"workflow_max_parallel", -1, 3},  {"workflow_max_parallel", 2.5, 3}, {"scheduler_aging_secs", -300, 300},
               {"scheduler_aging_secs", "60", 300}, {"provider_max_concurrent", 7, 7}, {"local_provider_max_concurrent", 1.0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.stored.dump());
    doc_ = {{"task", {{c.key, c.stored}}}};
    frame();
    EXPECT_EQ(doc_["task"][c.key], c.written);
    EXPECT_TRUE(doc_["task"][c.key].is_number_unsigned());
    EXPECT_EQ(item(c.key).value, std::to_string(c.written));
  }
}

TEST_F(ToolsPage, TheCatalogueStates) {
  state_.tool_catalogue_error = "connection refused";
  frame();
  EXPECT_EQ(item("connection refused").state, "#E94560");
  EXPECT_EQ(ui_.find("tools_loading"), nullptr);

  state_.tool_catalogue_error.clear();
  state_.tool_catalogue = json{{"count", 2}};
  frame();
  EXPECT_EQ(ui_.find(localized_text_args(true, "agent-config-tools-count", {{"count", "2"}})), nullptr);
  EXPECT_EQ(ui_.find("tools_loading"), nullptr);

  state_.tool_catalogue = json{{"tools",
                                {{{"name", "read_file"}, {"category", "file"}, {"risk", "low"}, {"mode", "auto"},
                                  {"description", "Reads a file"}},
                                 {{"name", 7}, {"risk", "high"}, {"description", ""}},
                                 "not an object"}}};
  frame();
  EXPECT_NE(ui_.find(localized_text_args(true, "agent-config-tools-count", {{"count", "3"}})), nullptr);
  std::vector<std::string> names, metas;
  for (const DumpItem& i : ui_.dump().items()) {
    if (i.state == "monospace") names.push_back(i.label);
    if (i.state == "weak") metas.push_back(i.label);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"read_file", "?", "?"}));
  EXPECT_EQ(metas, (std::vector<std::string>{
                       localized_text_args(true, "agent-config-tools-meta", {{"category", "file"}, {"risk", "low"}, {"mode", "auto"}}),
                       localized_text_args(true, "agent-config-tools-meta", {{"category", ""}, {"risk", "high"}, {"mode", ""}}),
                       localized_text_args(true, "agent-config-tools-meta", {{"category", ""}, {"risk", ""}, {"mode", ""}})}));
  EXPECT_NE(ui_.find("Reads a file"), nullptr);
}

// ---- Tool permission overrides

TEST_F(ToolsPage, TheFilterIgnoresCaseAndDeletesCountHiddenRows) {
  doc_["permissions"]["tool_overrides"] = json::array({{{"tool_name", "read_file"}, {"mode", "Allow"}},
                                                       {{"tool_name", "web_search"}},
                                                       {{"tool_name", "ÉCRIRE_fichier"}},
                                                       {{"tool_name", "web_fetch"}, {"mode", "Deny"}}});
  const struct {
    const char* filter;
    std::vector<int> shown;
  } cases[] = {{"", {0, 1, 2, 3}}, {"WEB", {1, 3}}, {"File", {0}}, {"écrire", {2}}, {"_f", {0, 2, 3}}, {"zzz", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    state_.tool_filter_text = c.filter;
    frame();
    std::vector<int> shown;
    for (int i = 0; i < 4; ++i)
      if (ui_.find(fmt::format("override_mode_{}", i)) != nullptr) shown.push_back(i);
    EXPECT_EQ(shown, c.shown);
  }
  state_.tool_filter_text = "web";
  frame();
  EXPECT_EQ(item("override_mode_3").label, text("agent-config-tools-mode-deny"));
  ASSERT_TRUE(click("override_delete_3"));
  EXPECT_EQ(doc_["permissions"]["tool_overrides"].size(), 3u);
  EXPECT_EQ(doc_["permissions"]["tool_overrides"][1]["tool_name"], "web_search");
  EXPECT_EQ(doc_["permissions"]["tool_overrides"][2]["tool_name"], "ÉCRIRE_fichier");
}

TEST_F(ToolsPage, TheModeButtonCycles) {
  doc_["permissions"]["tool_overrides"] = json::array({{{"tool_name", "a"}}, {{"tool_name", "b"}, {"mode", "allow"}}, 5});
  frame();
  const struct {
    const char* button;
    std::vector<std::string> shown_then_written;  // the label key before each click, then the mode written
  } cases[] = {
      {"override_mode_0",
       {"agent-config-tools-mode-confirm", "Deny", "agent-config-tools-mode-deny", "Allow", "agent-config-tools-mode-allow",
        "Confirm", "agent-config-tools-mode-confirm", "Deny"}},
      {"override_mode_1", {"agent-config-tools-mode-confirm", "Allow"}},
      {"override_mode_2", {"agent-config-tools-mode-confirm", "Deny"}},
  };
  for (std::size_t row = 0; row < std::size(cases); ++row) {
    const auto& c = cases[row];
    SCOPED_TRACE(c.button);
    for (std::size_t i = 0; i < c.shown_then_written.size(); i += 2) {
      frame();
      EXPECT_EQ(item(c.button).label, text(c.shown_then_written[i]));
      ASSERT_TRUE(click(c.button));
      EXPECT_EQ(doc_["permissions"]["tool_overrides"][row]["mode"], c.shown_then_written[i + 1]);
    }
  }
  // The number became an object holding only the mode.
  EXPECT_EQ(doc_["permissions"]["tool_overrides"][2], json({{"mode", "Deny"}}));
}

TEST_F(ToolsPage, AddingTrimsAndDoesNotCheckForTheSameTool) {
  doc_["permissions"] = "all";
  frame();
  EXPECT_EQ(doc_["permissions"], json({{"tool_overrides", json::array()}}));
  const json added = {{"mode", "Confirm"}, {"tool_name", "shell"}};
  ASSERT_TRUE(type("new_tool_override", "  shell  "));
  ASSERT_TRUE(click("add_tool_override"));
  EXPECT_EQ(doc_["permissions"]["tool_overrides"], json::array({added}));
  EXPECT_EQ(state_.new_tool_name, "");
  ASSERT_TRUE(type("new_tool_override", "shell"));
  ASSERT_TRUE(click("add_tool_override"));
  EXPECT_EQ(doc_["permissions"]["tool_overrides"], json::array({added, added}));
  ASSERT_TRUE(type("new_tool_override", "   "));
  ASSERT_TRUE(click("add_tool_override"));
  EXPECT_EQ(doc_["permissions"]["tool_overrides"].size(), 2u);
  EXPECT_EQ(state_.new_tool_name, "   ");
}

// ---- MCP servers

TEST_F(ToolsPage, OnlyObjectServersGetACardNumberedByTheirPosition) {
  doc_["task"]["mcp"]["servers"] = json::array({5, {{"name", "files"}, {"extra", true}}});
  frame();
  EXPECT_EQ(ui_.find("#1"), nullptr);
  ASSERT_NE(ui_.find("#2"), nullptr);
  EXPECT_EQ(item("mcp_name_1").value, "files");
  EXPECT_EQ(doc_["task"]["mcp"]["servers"][1],
            json({{"name", "files"}, {"extra", true}, {"command", ""}, {"args", json::array()}, {"url", ""},
                  {"bearer_token", ""}, {"transport", "auto"}, {"max_parallel", 1}}));
  ASSERT_TRUE(click("mcp_delete_1"));
  EXPECT_EQ(doc_["task"]["mcp"]["servers"], json::array({5}));

  doc_["task"]["mcp"]["servers"] = json::array({{{"name", "one"}}, {{"name", "two"}}, {{"name", "three"}}});
  frame();
  ASSERT_TRUE(click("mcp_delete_0"));
  frame();
  EXPECT_EQ(ui_.find("#3"), nullptr);
  EXPECT_EQ(item("mcp_name_0").value, "two");
  EXPECT_EQ(item("mcp_name_1").value, "three");
  EXPECT_NE(ui_.find("#2"), nullptr);

  ASSERT_TRUE(click("add_mcp_server"));
  EXPECT_EQ(doc_["task"]["mcp"]["servers"][2], new_mcp_server());
  EXPECT_EQ(new_mcp_server(), json({{"name", ""}, {"command", ""}, {"args", json::array()}, {"url", ""},
                                    {"bearer_token", ""}, {"transport", "auto"}, {"max_parallel", 1}}));
}

TEST_F(ToolsPage, ServerMembersAreReadByTheirRulesAndWrittenBack) {
  const struct {
    const char* name;
    json stored;  // the members set on the entry
    json written;  // the members expected after one frame
  } cases[] = {
      {"args as a string", {{"args", "--port 1"}}, {{"args", json::array()}}},
      {"args with non-texts", {{"args", {"-y", 3, "pkg"}}}, {{"args", {"-y", "pkg"}}}},
      {"parallel 0", {{"max_parallel", 0}}, {{"max_parallel", 1}}},
      {"parallel 20", {{"max_parallel", 20}}, {{"max_parallel", 8}}},
      {"parallel 5", {{"max_parallel", 5}}, {{"max_parallel", 5}}},
      {"parallel negative", {{"max_parallel", -2}}, {{"max_parallel", 1}}},
      {"parallel fractional", {{"max_parallel", 2.5}}, {{"max_parallel", 1}}},
      {"parallel as text", {{"max_parallel", "4"}}, {{"max_parallel", 1}}},
      {"empty transport kept", {{"transport", ""}}, {{"transport", ""}}},
      {"unknown transport kept", {{"transport", "ws"}}, {{"transport", "ws"}}},
      {"transport not a text", {{"transport", 1}}, {{"transport", "auto"}}},
      {"name not a text", {{"name", 3}}, {{"name", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    doc_ = json::object();
    doc_["task"]["mcp"]["servers"] = json::array({c.stored});
    frame();
    for (const auto& [key, value] : c.written.items()) EXPECT_EQ(doc_["task"]["mcp"]["servers"][0][key], value) << key;
  }
  doc_["task"]["mcp"]["servers"] = json::array({{{"transport", ""}, {"max_parallel", 20}, {"bearer_token", "s3cret"}}});
  frame();
  EXPECT_EQ(item("panel_mcp_transport0").label, "");
  EXPECT_EQ(item("mcp_max_parallel_0").value, "8");
  // The token is masked on screen and left out of the widget dump.
  EXPECT_EQ(item("mcp_bearer_token_0").state, "masked");
  EXPECT_EQ(item("mcp_bearer_token_0").value, "");
  EXPECT_EQ(ui_.dump().to_json().dump().find("s3cret"), std::string::npos);
  EXPECT_EQ(doc_["task"]["mcp"]["servers"][0]["bearer_token"], "s3cret");

  // Runs of any white space separate (a single-line field takes no tab; U+3000 is white space too).
  ASSERT_TRUE(type("mcp_args_0", "npx  -y\u3000server-files   /srv"));
  EXPECT_EQ(doc_["task"]["mcp"]["servers"][0]["args"], json({"npx", "-y", "server-files", "/srv"}));
  ASSERT_TRUE(click("panel_mcp_transport0"));
  ASSERT_TRUE(click("panel_mcp_transport0_2"));
  EXPECT_EQ(doc_["task"]["mcp"]["servers"][0]["transport"], "sse");
}

}  // namespace
}  // namespace zelt::panel
