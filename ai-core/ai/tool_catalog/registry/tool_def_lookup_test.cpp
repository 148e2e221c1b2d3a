#include "ai/tool_catalog/registry/tool_def_lookup.hpp"

#include <gtest/gtest.h>

#include "ai/tool_catalog/registry/custom_tool.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"

namespace zelt::tools {
namespace {

using nlohmann::json;

CustomTool custom(std::string name) {
  return {std::move(name), "custom", json{{"type", "object"}, {"properties", json::object()}}, "echo", std::nullopt};
}

class ToolDefLookup : public ::testing::Test {
 protected:
  ~ToolDefLookup() override { EXPECT_TRUE(replace_custom_tools({})); }
};

TEST_F(ToolDefLookup, OldNamesFindTheConsolidatedEntry) {
  const struct {
    const char* name;
    const char* found;
  } cases[] = {{"list_backups", "backup"}, {"read_files_batch", "read_file"}, {"list_dir", "list_directory"},
               {"bg_shell", "bg_shell"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto def = lookup_tool_def(c.name);
    ASSERT_TRUE(def);
    ASSERT_NE(def->builtin(), nullptr);
    EXPECT_EQ(def->builtin()->name, c.found);
  }
  EXPECT_FALSE(lookup_tool_def("Backup"));
  EXPECT_FALSE(lookup_tool_def("no_such_tool"));
}

TEST_F(ToolDefLookup, CustomToolsAreFoundButNeverShadowTheCatalogue) {
  ASSERT_TRUE(replace_custom_tools({custom("backup"), custom("Backup"), custom("my_tool")}));
  const auto builtin = lookup_tool_def("backup");
  ASSERT_TRUE(builtin);
  EXPECT_NE(builtin->builtin(), nullptr);
  const auto upper = lookup_tool_def("Backup");
  ASSERT_TRUE(upper);
  ASSERT_NE(upper->custom(), nullptr);
  EXPECT_EQ(upper->custom()->name, "Backup");
  const auto mine = lookup_tool_def("my_tool");
  ASSERT_TRUE(replace_custom_tools({}));
  ASSERT_TRUE(mine);
  ASSERT_NE(mine->custom(), nullptr);
  EXPECT_EQ(mine->custom()->command_template, "echo");  // the copy outlives the registry's entry
  EXPECT_FALSE(lookup_tool_def("my_tool"));
}

TEST_F(ToolDefLookup, ActionToolsAndTheirValues) {
  EXPECT_TRUE(is_action_tool("backup"));
  EXPECT_FALSE(is_action_tool("list_backups"));
  EXPECT_TRUE(is_action_tool("read_file"));
  EXPECT_TRUE(is_action_tool("bg_shell"));
  EXPECT_EQ(tool_action_values("bg_shell"), (std::vector<std::string>{"start", "check", "list", "cancel"}));
  EXPECT_EQ(tool_action_values("check_bg_shell"), (std::vector<std::string>{"start", "check", "list", "cancel"}));
  EXPECT_TRUE(tool_action_values("write_file").empty());
  ASSERT_TRUE(replace_custom_tools({custom("my_tool")}));
  EXPECT_TRUE(tool_action_values("my_tool").empty());
  EXPECT_FALSE(validate_tool_action("my_tool", json::object()));
  EXPECT_FALSE(validate_tool_action("write_file", json{{"action", "anything"}}));
}

TEST_F(ToolDefLookup, ValidateToolActionRefusesNearMissesWithTheTwoTexts) {
  const auto wrong = std::string("工具 `bg_shell` 没有 `action=\"List\"` 这个动作（可用: start / check / list / cancel）")
                     + "—— action 写错时**不会**替你挑一个动作执行。请改用其中之一后重试。";
  const auto missing = std::string("工具 `bg_shell` 缺少 `action` 参数（可用: start / check / list / cancel）。请补上 action 后重试。");
  const struct {
    json arguments;
    std::optional<std::string> error;
  } cases[] = {
      {json{{"action", "list"}}, std::nullopt},
      {json{{"action", "List"}}, wrong},
      {json{{"action", 3}}, missing},
      {json::object(), missing},
      {json{{"action", nullptr}}, missing},
      {json("list"), missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    EXPECT_EQ(validate_tool_action("bg_shell", c.arguments), c.error);
  }
  EXPECT_EQ(validate_tool_action("check_bg_shell", json{{"action", " list"}}),
            std::string("工具 `check_bg_shell` 没有 `action=\" list\"` 这个动作（可用: start / check / list / cancel）")
                + "—— action 写错时**不会**替你挑一个动作执行。请改用其中之一后重试。");
}

TEST_F(ToolDefLookup, DispatchNames) {
  const struct {
    const char* tool;
    json arguments;
    const char* dispatch;
  } cases[] = {
      {"delegate", {{"action", "stop"}}, "control_delegation"},
      {"delegate", {{"action", "control"}}, "control_delegation"},
      {"delegate", {{"action", "delegate"}}, "delegate_to_agent"},
      {"delegate", {{"action", "other"}}, "delegate"},
      {"read_file", {{"paths", nullptr}}, "read_files_batch"},
      {"read_file", {{"action", "__batch__"}}, "read_file"},
      {"git", {{"action", " log"}}, "git"},
      {"git", {{"action", "log"}}, "git_log"},
      {"bg_shell", {{"action", "start"}}, "bg_shell"},
      {"bg_shell", {{"action", "cancel"}}, "cancel_bg_shell"},
      {"memory_admin", {{"action", "knowledge"}}, "manage_knowledge"},
      {"memory_admin", {{"action", "manage"}}, "manage_knowledge"},
      {"list_resources", {{"action", "mcp"}}, "mcp_status"},
      {"document_tools", {{"action", "count_words"}}, "count_words"},
      {"search", {{"action", "content"}}, "search_in_files"},
      {"search", json::object(), "search"},
      {"write_file", {{"action", "x"}}, "write_file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.arguments.dump());
    EXPECT_EQ(dispatch_tool_name(c.tool, c.arguments), c.dispatch);
  }
}

TEST_F(ToolDefLookup, EveryAliasRowRoutesBackToItsOldName) {
  for (const auto& row : tool_aliases()) {
    if (row.action == kBatchAction) continue;
    SCOPED_TRACE(row.legacy_name);
    const auto call = canonicalize_tool_call(row.legacy_name, json::object());
    EXPECT_EQ(dispatch_tool_name(call.name, call.arguments), row.legacy_name);
  }
}

}  // namespace
}  // namespace zelt::tools
