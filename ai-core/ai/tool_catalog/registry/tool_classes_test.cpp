#include "ai/tool_catalog/registry/tool_classes.hpp"

#include <gtest/gtest.h>

#include "ai/tool_catalog/registry/custom_tool.hpp"

namespace zelt::tools {
namespace {

using nlohmann::json;

class ToolClasses : public ::testing::Test {
 protected:
  ~ToolClasses() override {
    install_mcp_tool_classifier({});
    EXPECT_TRUE(replace_custom_tools({}));
  }
};

TEST_F(ToolClasses, McpCallNeedsConfirmationUnlessTheClassificationKnowsItReadOnly) {
  const json calls[] = {json::object(), json{{"server", "fs"}}, json{{"server", " "}, {"tool", "read"}},
                        json{{"server", "fs"}, {"tool", 3}}, json{{"server", "fs"}, {"tool", "read"}}};
  for (const auto& call : calls) EXPECT_TRUE(mcp_call_needs_confirmation(call)) << call.dump();

  install_mcp_tool_classifier([](std::string_view server, std::string_view tool) -> std::optional<bool> {
    if (server != "fs") return std::nullopt;
    return tool != "read";
  });
  EXPECT_FALSE(mcp_call_needs_confirmation(json{{"server", " fs "}, {"tool", "read\n"}}));
  EXPECT_TRUE(mcp_call_needs_confirmation(json{{"server", "fs"}, {"tool", "write"}}));
  EXPECT_TRUE(mcp_call_needs_confirmation(json{{"server", "other"}, {"tool", "read"}}));
  EXPECT_TRUE(mcp_call_needs_confirmation(json{{"server", ""}, {"tool", "read"}}));
  EXPECT_TRUE(is_io_read_call("mcp_call", json{{"server", "fs"}, {"tool", "read"}}));
  EXPECT_FALSE(is_io_read_call("mcp_call", json{{"server", "fs"}, {"tool", "write"}}));
  EXPECT_FALSE(counts_as_external_action("mcp_call", json{{"server", "fs"}, {"tool", "read"}}));
  EXPECT_TRUE(counts_as_external_action("mcp_call", json{{"server", "fs"}, {"tool", "write"}}));
}

TEST_F(ToolClasses, RiskLevels) {
  ASSERT_TRUE(replace_custom_tools({{"my_tool", "d", json::object(), "echo", std::nullopt}}));
  const struct {
    const char* name;
    int level;
  } cases[] = {{"my_tool", 3}, {"no_such_tool", 0}, {"mcp_call", 2}, {"mcp_status", 2}, {"switch_agent", 0},
               {"session_control", 1}, {"web_search", 0}, {"read_file", 1}, {"list_dir", 1}, {"computer", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tool_risk_level(c.name), c.level);
  }
  EXPECT_TRUE(is_io_read_call("mcp_status", json::object()));
  EXPECT_FALSE(is_io_read_call("read_file", json::object()));
}

TEST_F(ToolClasses, ExternalActionsAndExternalContent) {
  ASSERT_TRUE(replace_custom_tools({{"my_tool", "d", json::object(), "echo", std::nullopt}}));
  const struct {
    const char* name;
    json arguments;
    bool external;
  } cases[] = {
      {"email", json::object(), true},          {"email", {{"action", "send"}}, true},
      {"send_email", json::object(), true},     {"email", {{"action", "check"}}, false},
      {"database", {{"action", "execute"}}, true}, {"database", {{"action", "query"}}, false},
      {"write_file", json::object(), true},     {"open_file", json::object(), true},
      {"read_file", json::object(), false},     {"web_search", json::object(), false},
      {"bg_shell", json::object(), false},      {"run_terminal", json::object(), false},
      {"run_shell_command", json::object(), false}, {"request_access", json::object(), false},
      {"request_directory_access", json::object(), false}, {"update_workflow", json::object(), false},
      {"my_tool", json::object(), false},       {"no_such_tool", json::object(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + c.arguments.dump());
    EXPECT_EQ(counts_as_external_action(c.name, c.arguments), c.external);
  }
  EXPECT_TRUE(tool_brings_external_content("read_logs"));
  EXPECT_TRUE(tool_brings_external_content("mcp_call"));
  EXPECT_TRUE(tool_brings_external_content("fetch_url"));
  EXPECT_TRUE(tool_brings_external_content("my_tool"));
  EXPECT_FALSE(tool_brings_external_content("read_file"));
  EXPECT_FALSE(tool_brings_external_content("no_such_tool"));
}

}  // namespace
}  // namespace zelt::tools
