#include "agent/panel/schema_form/schema_form.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/panel/testing/headless_ui.hpp"
#include "agent/panel/ui/panel_text.hpp"

namespace zelt::panel {
namespace {

using nlohmann::json;
using testing::HeadlessUi;

const json kSchema = {
    {"properties",
     {{"count_enabled", {{"type", "integer"}}},
      {"maybe_port", {{"type", json::array({"string", "null"})}}},
      {"plain", {{"type", "string"}}},
      {"flag", {{"type", "boolean"}}}}},
    {"x-secrets", json::array({"smtp_pass"})},
    {"x-binds", {{"smtp_port", "mail.smtp.port"}, {"deep", "a.b"}}},
    {"x-groups",
     json::array({{{"id", "mail"}, {"fields", json::array({"smtp_pass", "smtp_user", 7})}},
                  {{"id", "empty"}, {"fields", json::array()}},
                  {{"id", "broken"}, {"fields", "smtp_user"}}})},
    {"x-channel-groups",
     json::array({{{"id", "tg"}, {"title", "Telegram"}, {"enable", "tg_enabled"}, {"fields", json::array({"token"})}},
                  {{"id", "nosw"}, {"title", "No switch"}, {"fields", json::array({"x"})}},
                  {{"id", "bare"}, {"title", "Bare"}, {"enable", "bare_enabled"}, {"fields", json::array()}},
                  {{"id", "dc"}, {"title", "Discord"}, {"enable", "dc_enabled"}, {"fields", json::array({"token"})}}})}};

TEST(SchemaForm, RowKindByDeclaredTypeElseByName) {
  const struct {
    const char* key;
    RowKind kind;
  } cases[] = {
      {"count_enabled", RowKind::Integer},  // the declared type wins over the name
      {"maybe_port", RowKind::Integer},     // a list of types: by the name
      {"plain", RowKind::Text},
      {"flag", RowKind::Boolean},
      {"x_enabled", RowKind::Boolean},
      {"run_headless", RowKind::Boolean},
      {"use_fallback_fetch", RowKind::Boolean},
      {"transport", RowKind::Integer},  // "port" inside a longer word
      {"request_timeout", RowKind::Integer},
      {"max_rounds", RowKind::Integer},
      {"name", RowKind::Text},
  };
  for (const auto& c : cases) EXPECT_EQ(schema_row_kind(kSchema, c.key), c.kind) << c.key;
  EXPECT_TRUE(schema_secret(kSchema, "smtp_pass"));
  EXPECT_FALSE(schema_secret(kSchema, "smtp_user"));
}

TEST(SchemaForm, BoundPathsReadAndWrite) {
  EXPECT_EQ(schema_bound_path(kSchema, "deep"), "a.b");
  EXPECT_EQ(schema_bound_path(kSchema, "free"), "free");
  const struct {
    json tree;
    json read;
    json after;
  } cases[] = {
      {json::object(), nullptr, {{"a", {{"b", 7}}}}},
      {{{"a", 5}}, nullptr, {{"a", {{"b", 7}}}}},
      {{{"a", "text"}}, nullptr, {{"a", {{"b", 7}}}}},
      {{{"a", {{"b", 1}, {"c", 2}}}}, 1, {{"a", {{"b", 7}, {"c", 2}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tree.dump());
    json tree = c.tree;
    EXPECT_EQ(config_value_at(kSchema, tree, "deep"), c.read);
    set_config_value_at(kSchema, tree, "deep", 7);
    EXPECT_EQ(tree, c.after);
  }
  EXPECT_EQ(value_at_path({{"a", {{"", 3}}}}, "a."), 3);
}

TEST(SchemaForm, GroupsDrawTheirRowsAndSayWhenEmpty) {
  HeadlessUi ui;
  json tree = {{"mail", {{"smtp", {{"port", 25}}}}}, {"smtp_pass", "***"}};
  const std::string_view none[] = {"smtp_pass", "smtp_user"};
  const auto no_fields = [&](const char* group) {
    return localized_text_args(true, "zelt-agent-panel-schema-no-fields", {{"group", group}});
  };
  ui.frame([&] {
    render_schema_group(kSchema, tree, "mail");
    render_schema_group(kSchema, tree, "unknown");
    render_schema_group(kSchema, tree, "broken", none);
    render_schema_form(kSchema, tree, "smtp_port");
  });
  // The secret comes and goes back unchanged, masked; a drawn row leaves its key in the tree.
  ASSERT_NE(ui.find("smtp_pass"), nullptr);
  EXPECT_EQ(ui.find("smtp_pass")->state, "masked");
  EXPECT_EQ(ui.find("smtp_pass")->value, "");
  EXPECT_EQ(ui.find("smtp_user")->state, "");
  EXPECT_EQ(tree["smtp_pass"], "***");
  EXPECT_EQ(tree["smtp_user"], "");
  EXPECT_EQ(tree["mail"]["smtp"]["port"], 25);
  EXPECT_NE(ui.find(no_fields("unknown")), nullptr);
  EXPECT_EQ(ui.find(no_fields("broken")), nullptr);
  ui.frame([&] { render_schema_group(kSchema, tree, "empty"); });
  EXPECT_NE(ui.find(no_fields("empty")), nullptr);
}

TEST(SchemaForm, ChannelGroupsNeedTheirSwitchAndKeepEqualKeysApart) {
  HeadlessUi ui;
  json tree = json::object();
  ui.frame([&] { render_channel_groups(kSchema, tree); });
  std::vector<std::string> headings;
  for (const auto& item : ui.dump().items())
    if (item.kind == "heading") headings.push_back(item.label);
  EXPECT_EQ(headings, (std::vector<std::string>{"Telegram", "Bare", "Discord"}));
  EXPECT_EQ(tree, json({{"tg_enabled", false}, {"token", ""}, {"bare_enabled", false}, {"dc_enabled", false}}));
  EXPECT_FALSE(tree.contains("x"));
}

}  // namespace
}  // namespace zelt::panel
