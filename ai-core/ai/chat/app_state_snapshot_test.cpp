// The IDE's state as the agent stores it in ide_snapshot.json and reads it back.
#include "ai/chat/app_state_snapshot.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/testing/record_reads.hpp"

namespace zelt::chat {
namespace {

using zelt::testing::read_both;
using zelt::testing::text_error;

constexpr std::string_view kIdeStateRequired =
    R"("active_tab":0,"tab_count":0,"tabs":[],"word_wrap":true,"show_console":false,"show_database":false,)"
    R"("show_ai_panel":true,"recent_files":[],"capabilities":["tabs"],"has_agent_md":false)";

std::string ide_state_with(std::string_view extra) {
  return "{" + std::string(kIdeStateRequired) + std::string(extra) + "}";
}

TEST(StoredIdeState, TheTenRequiredKeysReadAndTheOptionalOnesAreWrittenAsTheirRulesSay) {
  EXPECT_TRUE(AppStateSnapshot{}.show_ai_panel);
  const AppStateSnapshot state = read_both<AppStateSnapshot>(ide_state_with(""));
  EXPECT_FALSE(state.project_root || state.active_notebook_summary);
  EXPECT_TRUE(state.open_project_roots.empty());
  const nlohmann::json written = nlohmann::json::parse(record::to_text_compact(state));
  EXPECT_TRUE(written.at("project_root").is_null());
  EXPECT_FALSE(written.contains("active_notebook_summary"));
  zelt::testing::expect_round_trip(state);

  const std::string thirteen = R"([0,0,[],null,[],true,false,false,true,[],[],null,false])";
  EXPECT_EQ(read_both<AppStateSnapshot>(thirteen).capabilities.size(), 0u);
  const struct {
    std::string text, error;
  } refusals[] = {
      {R"({"active_tab":0,"tab_count":0,"tabs":[],"word_wrap":true,"show_console":false,"show_database":false,)"
       R"("show_ai_panel":true,"recent_files":[],"has_agent_md":false})",
       "missing field `capabilities`"},
      {R"({"tab_count":0})", "missing field `active_tab`"},
      {R"({"active_tab":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"active_tab":1.0})", "invalid type: floating point `1.0`, expected u64"},
      {R"([0,0,[],null])", "invalid length 5, expected struct AppStateSnapshot with 13 elements"},
      {R"([0,0,[],null,[],true,false,false,true,[],[],null])",
       "invalid length 12, expected struct AppStateSnapshot with 13 elements"},
      {R"([0,1,[[0,"a",null,false,"text","utf-8","edit",true]],null,[],true,false,false,true,[],[],null,false])",
       "invalid length 8, expected struct TabSnapshot with 9 elements"},
      {R"({"active_tab":0,"tab_count":0,"Tabs":[],"word_wrap":true,"show_console":false,"show_database":false,)"
       R"("show_ai_panel":true,"recent_files":[],"capabilities":[],"has_agent_md":false})",
       "missing field `tabs`"},
      {ide_state_with("") + " {}", "trailing characters"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_error<AppStateSnapshot>(c.text), c.error);
  }
}

TEST(StoredIdeState, ATabNeedsItsSevenRequiredKeys) {
  const TabSnapshot tab = read_both<TabSnapshot>(
      R"({"index":1,"label":"a.rs","dirty":false,"kind":"text","encoding":"utf-8","view_mode":"split","editable":true})");
  EXPECT_FALSE(tab.path || tab.notebook_summary);
  EXPECT_EQ(text_error<TabSnapshot>(
                R"({"index":1,"label":"a.rs","dirty":false,"kind":"text","encoding":"utf-8","editable":true})"),
            "missing field `view_mode`");
}

// Two tabs: one without a file holding every kind of character a label can carry, one notebook;
// an active place past the end of the list, which nothing checks.
AppStateSnapshot app_state_two_tabs() {
  AppStateSnapshot state;
  state.active_tab = 5;
  state.tab_count = 2;
  TabSnapshot loose;
  loose.index = 18446744073709551615u;
  loose.label = "a\"b\\c\td\x01中文/\x7f";
  loose.dirty = true;
  loose.kind = "text";
  loose.encoding = "utf-8";
  loose.view_mode = "edit";
  TabSnapshot notebook;
  notebook.index = 1;
  notebook.label = "nb";
  notebook.path = "/p/x.ipynb";
  notebook.kind = "notebook";
  notebook.encoding = "utf-8";
  notebook.view_mode = "preview";
  notebook.editable = true;
  notebook.notebook_summary = "3 cells";
  state.tabs = {loose, notebook};
  state.recent_files = {"/p/a.rs"};
  return state;
}

constexpr std::string_view kAppStateTwoTabsCompact =
    "{\"active_tab\":5,\"tab_count\":2,\"tabs\":[{\"index\":18446744073709551615,"
    "\"label\":\"a\\\"b\\\\c\\td\\u0001中文/\x7f\",\"path\":null,\"dirty\":true,\"kind\":\"text\","
    "\"encoding\":\"utf-8\",\"view_mode\":\"edit\",\"editable\":false},{\"index\":1,\"label\":\"nb\","
    "\"path\":\"/p/x.ipynb\",\"dirty\":false,\"kind\":\"notebook\",\"encoding\":\"utf-8\","
    "\"view_mode\":\"preview\",\"editable\":true,\"notebook_summary\":\"3 cells\"}],\"project_root\":null,"
    "\"open_project_roots\":[],\"word_wrap\":false,\"show_console\":false,\"show_database\":false,"
    "\"show_ai_panel\":true,\"recent_files\":[\"/p/a.rs\"],\"capabilities\":[],\"has_agent_md\":false}";

constexpr std::string_view kAppStateTwoTabsIndented =
    "{\n"
    "  \"active_tab\": 5,\n"
    "  \"tab_count\": 2,\n"
    "  \"tabs\": [\n"
    "    {\n"
    "      \"index\": 18446744073709551615,\n"
    "      \"label\": \"a\\\"b\\\\c\\td\\u0001中文/\x7f\",\n"
    "      \"path\": null,\n"
    "      \"dirty\": true,\n"
    "      \"kind\": \"text\",\n"
    "      \"encoding\": \"utf-8\",\n"
    "      \"view_mode\": \"edit\",\n"
    "      \"editable\": false\n"
    "    },\n"
    "    {\n"
    "      \"index\": 1,\n"
    "      \"label\": \"nb\",\n"
    "      \"path\": \"/p/x.ipynb\",\n"
    "      \"dirty\": false,\n"
    "      \"kind\": \"notebook\",\n"
    "      \"encoding\": \"utf-8\",\n"
    "      \"view_mode\": \"preview\",\n"
    "      \"editable\": true,\n"
    "      \"notebook_summary\": \"3 cells\"\n"
    "    }\n"
    "  ],\n"
    "  \"project_root\": null,\n"
    "  \"open_project_roots\": [],\n"
    "  \"word_wrap\": false,\n"
    "  \"show_console\": false,\n"
    "  \"show_database\": false,\n"
    "  \"show_ai_panel\": true,\n"
    "  \"recent_files\": [\n"
    "    \"/p/a.rs\"\n"
    "  ],\n"
    "  \"capabilities\": [],\n"
    "  \"has_agent_md\": false\n"
    "}";

TEST(StoredIdeState, BothFormsAreWrittenByteForByteAndReadBackToTheSameText) {
  const AppStateSnapshot state = app_state_two_tabs();
  EXPECT_EQ(record::to_text_compact(state), kAppStateTwoTabsCompact);
  EXPECT_EQ(app_state_text(state), kAppStateTwoTabsIndented);
  for (const std::string_view text : {kAppStateTwoTabsCompact, kAppStateTwoTabsIndented}) {
    SCOPED_TRACE(text);
    const auto back = record::from_text<AppStateSnapshot>(text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, state);
    EXPECT_EQ(record::to_text_compact(*back), kAppStateTwoTabsCompact);
    EXPECT_EQ(app_state_text(*back), kAppStateTwoTabsIndented);
  }
  // The value form the IDE channel uses has the same keys, the notebook summary left out alike.
  const nlohmann::json value = record::to_json(state);
  EXPECT_EQ(value.dump(), nlohmann::json::parse(kAppStateTwoTabsCompact).dump());
  EXPECT_FALSE(value.at("tabs").at(0).contains("notebook_summary"));

  AppStateSnapshot empty;
  EXPECT_TRUE(app_state_text(empty).starts_with("{\n  \"active_tab\": 0,\n  \"tab_count\": 0,\n  \"tabs\": [],\n"))
      << app_state_text(empty);
  EXPECT_NE(record::to_text_compact(empty).find("\"tabs\":[],"), std::string::npos);
}

TEST(StoredIdeState, ATabReadsByItsRulesAndFailsWithTheirTexts) {
  constexpr std::string_view kBase =
      R"("index":7,"label":"a","dirty":false,"kind":"text","encoding":"utf-8","view_mode":"edit","editable":true)";
  const auto object = [&](std::string_view extra) { return "{" + std::string(kBase) + std::string(extra) + "}"; };
  const struct {
    std::string text;
    const char* error;  // empty: reads
    bool has_path, has_summary;
  } cases[] = {
      {object(""), "", false, false},
      {object(R"(,"path":null,"notebook_summary":null)"), "", false, false},
      {object(R"(,"path":"/a","notebook_summary":"s")"), "", true, true},
      {object(R"(,"extra":{"deep":[1,2]})"), "", false, false},
      {R"([7,"a",null,false,"text","utf-8","edit",true,null])", "", false, false},
      {R"([7,"a","/a",false,"text","utf-8","edit",true,"s"])", "", true, true},
      {R"([7,"a",null,false,"text","utf-8","edit",true])", "invalid length 8, expected struct TabSnapshot with 9 elements",
       false, false},
      {R"({"index":7,"label":"a","dirty":false,"kind":"text","view_mode":"edit","editable":true})",
       "missing field `encoding`", false, false},
      {object(R"(,"label":"b")"), "duplicate field `label`", false, false},
      {object("").replace(9, 1, "-7"), "invalid value: integer `-7`, expected u64", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (std::string_view(c.error).empty()) {
      const TabSnapshot tab = read_both<TabSnapshot>(c.text);
      EXPECT_EQ(tab.path.has_value(), c.has_path);
      EXPECT_EQ(tab.notebook_summary.has_value(), c.has_summary);
    } else {
      EXPECT_EQ(text_error<TabSnapshot>(c.text), c.error);
    }
  }
  // A tab that fails fails the whole snapshot.
  EXPECT_EQ(text_error<AppStateSnapshot>(ide_state_with("").replace(37, 2, "[" + object(R"(,"label":"b")") + "]")),
            "duplicate field `label`");
}

}  // namespace
}  // namespace zelt::chat
