#include "ai/tool_catalog/registry/tool_names.hpp"

#include <set>

#include <gtest/gtest.h>

#include "ai/tool_catalog/registry/builtin_tool_catalog.hpp"

namespace zelt::tools {
namespace {

using nlohmann::json;

bool in_catalog(std::string_view name) {
  for (const auto& e : builtin_tool_catalog())
    if (e.name == name) return true;
  return false;
}

TEST(ToolNames, TablesHaveTheirSizesAndPointAtCatalogueTools) {
  EXPECT_EQ(legacy_tool_renames().size(), 9u);
  EXPECT_EQ(tool_aliases().size(), 99u);
  EXPECT_EQ(session_control_tool_names().size(), 18u);
  EXPECT_EQ(action_confirmation_overrides().size(), 26u);
  EXPECT_EQ(agent_internal_tool_names().size(), 30u);
  std::set<std::string_view> legacy;
  for (const auto& row : tool_aliases()) {
    SCOPED_TRACE(row.legacy_name);
    EXPECT_TRUE(legacy.insert(row.legacy_name).second);
    EXPECT_TRUE(in_catalog(row.tool));
  }
  for (const auto& row : action_confirmation_overrides()) EXPECT_TRUE(in_catalog(row.tool)) << row.tool;
  EXPECT_EQ(tool_aliases().front().legacy_name, "switch_agent");
  EXPECT_EQ(tool_aliases().back().legacy_name, "unregister_custom_tool");
}

TEST(ToolNames, CanonicalNames) {
  const struct {
    const char* name;
    const char* canonical;
  } cases[] = {
      {"switch_agent", "session_control"}, {"session_control", "session_control"},
      {"Switch_Agent", "Switch_Agent"},    {"no_such_tool", "no_such_tool"},
      {"code_intel", "search"},            {"grep_project", "search"},
      {"search_project", "search"},        {"list_dir", "list_directory"},
      {"run_terminal", "run_shell_command"}, {"run_shell", "run_shell_command"},
      {"invoke_panel", "invoke_extension"}, {"report_task_progress", "update_workflow"},
      {"read_files_batch", "read_file"},   {"mcp_status", "list_resources"},
      {"send_email", "email"},             {" list_dir", " list_dir"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(canonical_tool_name(c.name), c.canonical);
  }
  EXPECT_EQ(normalize_legacy_tool_name("code_intel"), "search_in_files");
  EXPECT_EQ(normalize_legacy_tool_name("switch_agent"), "switch_agent");
}

TEST(ToolNames, CanonicalizeToolCallRewritesNameAndAction) {
  const struct {
    const char* name;
    json arguments;
    const char* tool;
    json rewritten;
  } cases[] = {
      {"switch_agent", {{"agent_id", "a1"}}, "session_control", {{"action", "switch_agent"}, {"agent_id", "a1"}}},
      {"git_diff", {{"action", "log"}}, "git", {{"action", "log"}}},
      {"new_conversation", nullptr, "session_control", {{"action", "new"}}},
      {"new_conversation", "text", "session_control", {{"action", "new"}}},
      {"new_conversation", 7, "session_control", {{"action", "new"}}},
      {"new_conversation", json::array({1}), "session_control", {{"action", "new"}}},
      {"read_files_batch", {{"paths", {"a", "b"}}}, "read_file", {{"paths", {"a", "b"}}}},
      {"bg_shell", {{"command", "make"}}, "bg_shell", {{"action", "start"}, {"command", "make"}}},
      {"bg_shell", {{"action", "check"}}, "bg_shell", {{"action", "check"}}},
      {"report_task_progress", {{"x", 1}}, "update_workflow", {{"x", 1}}},
      {"code_intel", {{"query", "q"}}, "search", {{"action", "content"}, {"query", "q"}}},
      {"write_file", {{"path", "p"}}, "write_file", {{"path", "p"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json before = c.arguments;
    const auto call = canonicalize_tool_call(c.name, c.arguments);
    EXPECT_EQ(call.name, c.tool);
    EXPECT_EQ(call.arguments, c.rewritten);
    EXPECT_EQ(c.arguments, before);
  }
}

TEST(ToolNames, ClassesAndOverrides) {
  EXPECT_FALSE(is_session_control_tool("list_skills"));
  EXPECT_TRUE(is_session_control_tool("skill"));
  EXPECT_TRUE(is_session_control_tool("new_topic"));
  EXPECT_TRUE(is_session_control_tool("export_document"));
  EXPECT_TRUE(needs_write_watchdog("database"));
  EXPECT_TRUE(needs_write_watchdog("email"));
  EXPECT_FALSE(needs_write_watchdog("send_email"));
  EXPECT_EQ(action_confirmation_override("checkpoint", "restore"), true);
  EXPECT_EQ(action_confirmation_override("git", "diff"), false);
  EXPECT_EQ(action_confirmation_override("git", "init"), std::nullopt);
  EXPECT_EQ(action_confirmation_override("git_diff", "diff"), std::nullopt);
}

TEST(ToolNames, BuiltinRiskLevel) {
  EXPECT_EQ(builtin_tool_risk_level("mcp_status", ToolKind::Read), 2);
  EXPECT_EQ(builtin_tool_risk_level("mcp_status", ToolKind::Shell), 2);
  EXPECT_EQ(builtin_tool_risk_level("web_search", ToolKind::WebSearch), 0);
  EXPECT_EQ(builtin_tool_risk_level("read_file", ToolKind::Read), 1);
  EXPECT_EQ(builtin_tool_risk_level("switch_agent", ToolKind::AppControl), 0);
  EXPECT_EQ(builtin_tool_risk_level("session_control", ToolKind::AppControl), 1);
}

TEST(ToolNames, NamesUpToTier) {
  const auto core = tool_names_up_to_tier(ToolTier::Core);
  EXPECT_TRUE(core.starts_with("get_app_state, read_open_document, read_file, list_directory, "));
  const auto count = [](const std::string& names) { return std::count(names.begin(), names.end(), ',') + 1; };
  EXPECT_EQ(count(core), 17);
  EXPECT_EQ(count(tool_names_up_to_tier(ToolTier::Standard)), 47);
  EXPECT_EQ(count(tool_names_up_to_tier(ToolTier::Extended)), 69);
  EXPECT_EQ(standard_tool_names(), tool_names_up_to_tier(ToolTier::Standard));
  EXPECT_FALSE(core.ends_with(", "));
}

}  // namespace
}  // namespace zelt::tools
