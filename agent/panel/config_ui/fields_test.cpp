#include "agent/panel/config_ui/fields.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/panel/config_ui/choice_lists.hpp"
#include "agent/panel/schema_form/schema_form.hpp"
#include "agent/panel/testing/headless_ui.hpp"
#include "agent/panel/ui/panel_text.hpp"

namespace zelt::panel {
namespace {

using nlohmann::json;
using testing::HeadlessUi;

// Each case draws one row once over a document and checks what the document holds after.
TEST(ConfigFields, ARowDrawnOnceStoresWhatItShows) {
  const json schema = json::object();
  const struct {
    const char* name;
    json before;
    std::function<void(json&)> draw;
    json after;
  } cases[] = {
      {"absent boolean written false", json::object(), [](json& d) { json_bool_checkbox(d, "on", "On", false); },
       {{"on", false}}},
      {"a string \"true\" is overwritten", {{"on", "true"}},
       [&](json& d) { schema_bool_field(schema, d, "on", "On"); }, {{"on", false}}},
      {"a number in a text row becomes empty", {{"t", 5}}, [](json& d) { json_text_field(d, "t", "T", false); },
       {{"t", ""}}},
      {"remote_port 0 is 9876", {{"remote_port", 0}}, [&](json& d) { schema_int_field(schema, d, "remote_port", "P"); },
       {{"remote_port", 9876}}},
      {"remote_port absent is 9876", json::object(), [&](json& d) { schema_int_field(schema, d, "remote_port", "P"); },
       {{"remote_port", 9876}}},
      {"browser_timeout_secs 0 is 30", {{"browser_timeout_secs", 0}},
       [&](json& d) { schema_int_field(schema, d, "browser_timeout_secs", "T"); }, {{"browser_timeout_secs", 30}}},
      {"memory_search_top_k 50 is 20", {{"memory_search_top_k", 50}},
       [&](json& d) { schema_int_field(schema, d, "memory_search_top_k", "K"); }, {{"memory_search_top_k", 20}}},
      {"a negative number is raised to the lowest", {{"task_max_tool_rounds", -4}},
       [&](json& d) { schema_int_field(schema, d, "task_max_tool_rounds", "R"); }, {{"task_max_tool_rounds", 3}}},
      {"a byte limit above 65535 stays", {{"memory_index_max_file_bytes", 1048576}},
       [&](json& d) { schema_int_field(schema, d, "memory_index_max_file_bytes", "B"); },
       {{"memory_index_max_file_bytes", 1048576}}},
      {"fraction 1.5 is 1.0", {{"f", 1.5}}, [](json& d) { json_fraction_row(d, "f", "F", 0.5); }, {{"f", 1.0}}},
      {"fraction absent takes the default", json::object(), [](json& d) { json_fraction_row(d, "f", "F", 0.55); },
       {{"f", 0.55}}},
      {"a count above 32 bits stays", {{"n", 5000000000ull}}, [](json& d) { json_count_row(d, "n", "N", 3); },
       {{"n", 5000000000ull}}},
      {"a negative count takes the default", {{"n", -2}}, [](json& d) { json_count_row(d, "n", "N", 3); }, {{"n", 3}}},
      {"a path check box with a missing step draws nothing", {{"permissions", json::object()}},
       [](json& d) { json_path_checkbox(d, {"permissions", "network", "web_search"}, "W"); },
       {{"permissions", json::object()}}},
      {"a path check box replaces a step that is not an object", {{"permissions", {{"network", 3}}}},
       [](json& d) { json_path_checkbox(d, {"permissions", "network", "web_search"}, "W"); },
       {{"permissions", {{"network", {{"web_search", false}}}}}}},
      {"a choice with no match stays: starttls", {{"smtp_tls", "starttls"}},
       [](json& d) { choice_member_row(true, choices::kSmtpTls, d, "smtp_tls"); }, {{"smtp_tls", "starttls"}}},
      {"an empty imap_tls is Tls", {{"imap_tls", ""}},
       [](json& d) { choice_member_row(true, choices::kImapTls, d, "imap_tls"); }, {{"imap_tls", "Tls"}}},
      {"an empty backend stays empty", {{"backend", ""}},
       [](json& d) { choice_member_row(true, choices::kTerminalBackend, d, "backend"); }, {{"backend", ""}}},
      {"manual switch mode stays", {{"api_switch_mode", "manual"}},
       [](json& d) { choice_member_row(true, choices::kApiSwitchMode, d, "api_switch_mode"); },
       {{"api_switch_mode", "manual"}}},
  };
  HeadlessUi ui;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json doc = c.before;
    ui.frame([&] { c.draw(doc); });
    EXPECT_EQ(doc, c.after);
    EXPECT_EQ(doc.dump(), c.after.dump());
  }
}

TEST(ConfigFields, ChoiceListsShowAndPick) {
  const struct {
    const ChoiceList& list;
    const char* bound;
    std::string shown;
    int selected;
  } cases[] = {
      {choices::kSmtpTls, "StartTls", "STARTTLS", 1},
      {choices::kSmtpTls, "starttls", localized_text(true, "agent-config-email-tls-none"), -1},
      {choices::kApiSwitchMode, "manual", localized_text(true, "agent-config-mode-auto"), 0},
      {choices::kSearchProvider, "unknown_engine", "unknown_engine", -1},
      {choices::kAgentTone, "Formal", localized_text(true, "agent-config-agents-tone-formal"), 1},
      {choices::kAgentTone, "Angry", localized_text(true, "agent-config-agents-tone-balanced"), -1},
      {choices::kTaskProfile, "long_running", localized_text(true, "agent-config-tools-profile-long"), 1},
      {choices::kPlanMode, "other", localized_text(true, "agent-config-tools-plan-auto"), -1},
      {choices::kGatewayToolExecution, "server", localized_text(true, "agent-config-server-exec"), 1},
  };
  HeadlessUi ui;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bound);
    std::string bound = c.bound;
    const auto draw = [&] { draw_choice_row(true, c.list, bound); };
    ui.frame(draw);
    EXPECT_EQ(ui.find(c.list.id)->label, c.shown);
    ASSERT_TRUE(ui.click(c.list.id, draw));
    for (std::size_t i = 0; i < c.list.entries.size(); ++i) {
      const auto* entry = ui.find(std::string(c.list.id) + "_" + std::to_string(i));
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->state == "selected", static_cast<int>(i) == c.selected) << i;
    }
  }
  // A pick stores the entry's value; the capability tier's first entry is the empty value.
  std::string tier = "Core";
  const auto draw = [&] { draw_choice_row(true, choices::kCapabilityTier, tier, "editor"); };
  ui.frame(draw);
  ASSERT_TRUE(ui.click("cap_tier_editor", draw));
  ASSERT_TRUE(ui.click("cap_tier_editor_2", draw));
  EXPECT_EQ(tier, "Standard");
  ASSERT_TRUE(ui.click("cap_tier_editor", draw));
  ASSERT_TRUE(ui.click("cap_tier_editor_0", draw));
  EXPECT_EQ(tier, "");
}

TEST(ConfigFields, SearchProvidersAreNormalised) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"DuckDuckGo", "duck_duck_go"}, {"Google", "google_cse"},    {"GoogleCSE", "google_cse"},
               {"SemanticScholar", "semantic_scholar"}, {"BRAVE", "brave"}, {"Ünknown", "Ünknown"}};
  for (const auto& c : cases) EXPECT_EQ(normalize_search_provider(c.in), c.out) << c.in;
}

TEST(ConfigFields, SharedOperations) {
  const json doc = {{"custom_agents", json::array({{{"id", "editor"}}, {{"id", "x1"}, {"name", "Writer"}}})}};
  EXPECT_EQ(agent_display_name(true, doc, "x1"), "Writer");
  EXPECT_EQ(agent_display_name(true, doc, "editor"), localized_text(true, "agent-config-agents-builtin-editor"));
  EXPECT_EQ(agent_display_name(true, doc, "nobody"), "nobody");

  const json full = apply_permission_preset({{"permissions", {{"other", 1}, {"file", {{"x", 1}}}}}}, "full");
  EXPECT_EQ(full["permissions"], json({{"other", 1},
                                       {"file", {{"read", true}, {"write", true}}},
                                       {"project", {{"read", true}, {"write", true}}},
                                       {"system", {{"shell", true}}},
                                       {"app", {{"control", true}}},
                                       {"network", {{"web_search", true}}}}));
  const json ro = apply_permission_preset(json::object(), "readonly");
  EXPECT_EQ(ro["permissions"]["file"], json({{"read", true}, {"write", false}}));
  EXPECT_EQ(ro["permissions"]["network"], json({{"web_search", false}}));

  json agents = json::array({{{"id", "a"}}, 3, {{"id", "b"}}, {{"id", "a"}}, {{"name", "a"}}});
  remove_objects_by_id(agents, "a");
  EXPECT_EQ(agents, json::array({3, {{"id", "b"}}, {{"name", "a"}}}));
  json hidden = json::array({"editor", 1, "ops", "editor"});
  remove_string_values(hidden, "editor");
  EXPECT_EQ(hidden, json::array({1, "ops"}));
  std::vector<std::string> builtins = {"assistant", "editor", "developer", "ops"};
  const std::vector<std::string> drop = {"editor", "ops", "nobody"};
  remove_listed_strings(builtins, drop);
  EXPECT_EQ(builtins, (std::vector<std::string>{"assistant", "developer"}));

  EXPECT_EQ(name_list_to_text(json::array({"a", 1, "b"})), "a, b");
  EXPECT_EQ(name_list_to_text(json("a")), "");
  EXPECT_EQ(parse_name_list(" a ,, b,\t,c "), json::array({"a", "b", "c"}));
  EXPECT_EQ(parse_name_list(""), json::array());
}

TEST(ConfigFields, TheSkillCardQueuesOneRequestPerChange) {
  HeadlessUi ui;
  std::vector<SkillToggle> queue;
  bool enabled = true;
  const auto draw = [&] { skill_toggle_card("web", enabled, "Web", queue, "Searches the web"); };
  ui.frame(draw);
  ui.frame(draw);
  EXPECT_TRUE(queue.empty());
  ASSERT_TRUE(ui.click("skill_web", draw));
  EXPECT_EQ(queue, (std::vector<SkillToggle>{{"web", false, true}}));
}

// The list's text is kept while it is typed, so "a, " stays on the screen; the list is its parse.
TEST(ConfigFields, TheListTextKeepsWhatIsTyped) {
  HeadlessUi ui;
  json doc = {{"tools_deny", json::array({"x"})}};
  const auto draw = [&] { doc["tools_deny"] = list_text_field("deny", doc["tools_deny"]); };
  ui.frame(draw);
  EXPECT_EQ(ui.find("deny")->value, "x");
  ASSERT_TRUE(ui.type_into("deny", "a, ", draw, false, false));
  EXPECT_EQ(ui.find("deny")->value, "a, ");
  EXPECT_EQ(doc["tools_deny"], json::array({"a"}));
}

}  // namespace
}  // namespace zelt::panel
