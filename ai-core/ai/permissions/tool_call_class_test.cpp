#include "ai/permissions/tool_call_class.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/permissions/permissions_testing.hpp"
#include "ai/tool_catalog/registry/tool_classes.hpp"

namespace zelt::permissions {
namespace {

using nlohmann::json;
using C = ToolCategory;

struct ClassRow {
  const char* name;
  json arguments;
  std::optional<C> category;
  std::optional<std::uint8_t> risk;
};

void check_classes(const std::vector<ClassRow>& rows) {
  for (const ClassRow& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " " + row.arguments.dump());
    EXPECT_EQ(tool_call_category(row.name, row.arguments), row.category);
    EXPECT_EQ(tool_call_risk(row.name, row.arguments), row.risk);
  }
}

TEST(ToolCallClass, SpecialRowsCatalogueCustomAndUnknown) {
  testing::ScopedCustomTool custom("my_custom_tool");
  check_classes({
      {"manage_profile", json::object(), C::Shell, 2},
      {"self_config", {{"action", "get"}}, C::Read, 0},
      {"self_config", {{"action", "audit"}}, C::Read, 0},
      {"self_config", {{"action", "set"}}, C::Shell, 2},
      {"self_config", {{"action", "Get"}}, C::Shell, 2},
      {"self_config", {{"action", 1}}, C::Shell, 2},
      {"database", json(), C::Shell, 2},
      {"database", {{"action", "query"}}, C::Read, 0},
      {"database", {{"action", "execute"}}, C::Shell, 2},
      {"read_file", json::object(), C::Read, 0},
      {"list_dir", json::object(), C::Read, 0},  // legacy name of list_directory
      {"write_file", json::object(), C::Write, 1},
      {"web_search", json::object(), C::WebSearch, 1},
      {"run_shell", json::object(), C::Shell, 2},
      {"my_custom_tool", json::object(), C::Shell, 2},
      {"no_such_tool", json::object(), std::nullopt, std::nullopt},
  });
}

TEST(ToolCallClass, McpCallsByRegistryElseByVerb) {
  testing::ScopedMcpRegistry registry({
      {"   /read_notes", McpToolEntry{C::Read, 0, false}},
      {"files/write_note", McpToolEntry{C::AppControl, 2, true}},
  });
  check_classes({
      // A blank server makes the category Write; the risk is looked up with the untrimmed names.
      {"mcp_call", {{"server", "   "}, {"tool", "read_notes"}}, C::Write, 0},
      {"mcp_call", {{"server", ""}, {"tool", "read_notes"}}, C::Write, 2},
      {"mcp_call", {{"server", "files"}}, C::Write, 2},
      {"mcp_call", {{"server", 3}, {"tool", "get_x"}}, C::Write, 2},
      {"mcp_call", {{"server", " files "}, {"tool", "write_note"}}, C::AppControl, 1},
      {"mcp_call", {{"server", "files"}, {"tool", "write_note"}}, C::AppControl, 2},
      {"mcp_call", {{"server", "weather"}, {"tool", "get_forecast"}}, C::Read, 0},
      {"mcp_call", {{"server", "weather"}, {"tool", "run_job"}}, C::Shell, 2},
      {"mcp_call", {{"server", "weather"}, {"tool", "delete_city"}}, C::Write, 1},
  });
  EXPECT_FALSE(mcp_tool_needs_approval("weather", "get_forecast"));
  EXPECT_TRUE(mcp_tool_needs_approval("weather", "run_job"));
  EXPECT_TRUE(mcp_tool_needs_approval("weather", "delete_city"));
  EXPECT_FALSE(mcp_tool_needs_approval("   ", "read_notes"));
  EXPECT_TRUE(mcp_tool_needs_approval("files", "write_note"));
  EXPECT_EQ(mcp_tool_risk("files", "write_note"), 2);
}

TEST(ToolCallClass, UnknownMcpToolsTakeTheNameFallbackWithoutARegistry) {
  EXPECT_EQ(mcp_tool_category("s", "read_notes"), C::Read);
  EXPECT_EQ(mcp_tool_risk("s", "read_notes"), 0);
  EXPECT_FALSE(mcp_tool_needs_approval("s", "read_notes"));
  EXPECT_EQ(mcp_tool_category("s", "exec_script"), C::Shell);
  EXPECT_EQ(mcp_tool_risk("s", "exec_script"), 2);
}

TEST(ToolCallClass, LeadingVerbOfAToolName) {
  const struct {
    const char* name;
    C category;
  } cases[] = {
      {"read_file", C::Read},   {"GetWeather", C::Read}, {"listing", C::Read},     {"search", C::Read},
      {"query_db", C::Read},    {"fetch", C::Read},      {"describe_x", C::Read},  {"show_all", C::Read},
      {"run_tests", C::Shell},  {"Exec", C::Shell},      {"shell_x", C::Shell},    {"bash", C::Shell},
      {"command_x", C::Shell},  {"write_x", C::Write},   {"delete_x", C::Write},   {"x_read", C::Write},
      {"", C::Write},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_read_only_tool_verb(c.name), c.category);
  }
  // The byte form the MCP tool classes keep.
  const struct {
    const char* name;
    std::uint8_t verb_class;
  } classes[] = {{"get_status", 0}, {"LIST", 0}, {"run_query", 3}, {"bash", 3}, {"write_x", 1}, {"", 1}};
  for (const auto& c : classes) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tool_verb_class(c.name), c.verb_class);
  }
}

TEST(ToolCallClass, ReadOnlyExternalCalls) {
  testing::ScopedCustomTool custom("my_custom_tool");
  testing::ScopedMcpRegistry registry({{"db/get_rows", McpToolEntry{C::Write, 1, true}}});
  const struct {
    const char* name;
    json arguments;
    bool read_only;
    C mcp_category;
  } cases[] = {
      {"mcp_call", {{"server", " weather "}, {"tool", " get_forecast "}}, true, C::Read},
      {"mcp_call", {{"server", "weather"}, {"tool", "run_job"}}, false, C::Shell},
      {"mcp_call", {{"server", " db "}, {"tool", "get_rows"}}, false, C::Write},
      {"mcp_call", {{"server", " "}, {"tool", "get_rows"}}, false, C::Write},
      {"mcp_call", json::object(), false, C::Write},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    EXPECT_EQ(mcp_call_confirmation_category(c.arguments), c.mcp_category);
    EXPECT_EQ(is_read_only_external_tool_call(c.name, c.arguments), c.read_only);
  }
  EXPECT_TRUE(is_read_only_external_tool_call("read_file", json::object()));
  EXPECT_TRUE(is_read_only_external_tool_call("list_dir", json::object()));
  EXPECT_TRUE(is_read_only_external_tool_call("web_search", json::object()));
  EXPECT_FALSE(is_read_only_external_tool_call("write_file", json::object()));
  EXPECT_FALSE(is_read_only_external_tool_call("my_custom_tool", json::object()));
  EXPECT_FALSE(is_read_only_external_tool_call("no_such_tool", json::object()));
}

TEST(ToolCallClass, OneRegistryAnswersTheToolRegistryToo) {
  const json rows{{"server", " db "}, {"tool", "get_rows"}};
  const json drop{{"server", "db"}, {"tool", "drop_rows"}};
  EXPECT_TRUE(tools::mcp_call_needs_confirmation(rows));
  {
    testing::ScopedMcpRegistry registry({{"db/get_rows", McpToolEntry{C::Read, 0, false}},
                                         {"db/drop_rows", McpToolEntry{C::Write, 2, true}}});
    EXPECT_FALSE(tools::mcp_call_needs_confirmation(rows));
    EXPECT_TRUE(tools::mcp_call_needs_confirmation(drop));
  }
  EXPECT_TRUE(tools::mcp_call_needs_confirmation(rows));
}

TEST(ToolCallClass, CategoryDisplayNames) {
  EXPECT_EQ(tool_category_name(C::Read), "Read");
  EXPECT_EQ(tool_category_name(C::Write), "Write");
  EXPECT_EQ(tool_category_name(C::AppControl), "AppControl");
  EXPECT_EQ(tool_category_name(C::Shell), "Shell");
  EXPECT_EQ(tool_category_name(C::WebSearch), "WebSearch");
}

}  // namespace
}  // namespace zelt::permissions
