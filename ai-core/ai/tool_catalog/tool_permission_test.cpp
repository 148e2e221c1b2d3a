#include "ai/tool_catalog/tool_permission.hpp"

#include <gtest/gtest.h>

#include "ai/config/log_lines_testing.hpp"
#include "ai/tool_catalog/registry/custom_tool.hpp"

namespace zelt::tools {
namespace {

using config::PermissionSet;
using config::ToolPermissionMode;
using nlohmann::json;

// Every switch off; each case turns on what it needs.
PermissionSet nothing_on() {
  PermissionSet p;
  p.file = {.read = false, .write = false};
  p.project = {.read = false, .write = false};
  p.system.shell = false;
  p.app.control = false;
  p.network.web_search = false;
  return p;
}

PermissionSet with_overrides(std::initializer_list<config::ToolPermissionOverride> overrides) {
  PermissionSet p = nothing_on();
  p.tool_overrides = overrides;
  return p;
}

// The dispatcher's lookup over the real catalogue, with one custom tool registered for the test.
class ToolPermission : public ::testing::Test {
 protected:
  ToolPermission() {
    EXPECT_TRUE(replace_custom_tools(
        {{"deploy_site", "部署网站", json{{"type", "object"}, {"properties", json::object()}}, "make deploy", {}}}));
  }
  ~ToolPermission() override { EXPECT_TRUE(replace_custom_tools({})); }

  bool enabled(const PermissionSet& p, std::string_view tool) const { return is_tool_enabled(p, tool, lookup_); }
  std::string_view hint(std::string_view tool) const { return permission_hint_for_tool(tool, lookup_); }

  ToolLookup lookup_ = lookup_tool_def;
};

TEST_F(ToolPermission, EachClassFollowsItsSwitches) {
  const struct {
    const char* tool;
    void (*turn_on)(PermissionSet&);
    std::string_view hint;
  } cases[] = {
      {"read_file", [](PermissionSet& p) { p.file.read = true; }, kReadPermissionHint},
      {"data_analyze", [](PermissionSet& p) { p.project.read = true; }, kReadPermissionHint},
      {"write_file", [](PermissionSet& p) { p.file.write = true; }, kWritePermissionHint},
      {"write_file", [](PermissionSet& p) { p.project.write = true; }, kWritePermissionHint},
      {"database", [](PermissionSet& p) { p.project.write = true; }, kWritePermissionHint},
      {"run_shell_command", [](PermissionSet& p) { p.system.shell = true; }, kShellPermissionHint},
      {"web_search", [](PermissionSet& p) { p.network.web_search = true; }, kWebSearchPermissionHint},
      // The custom tool is treated like a shell command.
      {"deploy_site", [](PermissionSet& p) { p.system.shell = true; }, kShellPermissionHint},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    PermissionSet p = nothing_on();
    EXPECT_FALSE(enabled(p, c.tool));
    c.turn_on(p);
    EXPECT_TRUE(enabled(p, c.tool));
    EXPECT_EQ(hint(c.tool), c.hint);
  }
  // A switch of another class does not help.
  PermissionSet all_but_shell = nothing_on();
  all_but_shell.file = {.read = true, .write = true};
  all_but_shell.app.control = true;
  all_but_shell.network.web_search = true;
  EXPECT_FALSE(enabled(all_but_shell, "deploy_site"));
  EXPECT_FALSE(enabled(all_but_shell, "run_shell_command"));
  EXPECT_TRUE(enabled(all_but_shell, "data_analyze"));
}

TEST_F(ToolPermission, ApplicationControlToolsFollowAppControl) {
  ASSERT_TRUE(lookup_tool_def("open_project"));
  const ToolDef* def = lookup_tool_def("open_project")->builtin();
  ASSERT_NE(def, nullptr);
  ASSERT_EQ(def->kind, ToolKind::AppControl);
  PermissionSet p = nothing_on();
  EXPECT_FALSE(enabled(p, "open_project"));
  p.app.control = true;
  EXPECT_TRUE(enabled(p, "open_project"));
  EXPECT_EQ(hint("open_project"), kAppControlPermissionHint);
}

TEST_F(ToolPermission, DenyUnderAnyNameOfATool) {
  PermissionSet p = with_overrides({{"run_terminal", ToolPermissionMode::Deny}});
  p.system.shell = true;
  // An older name's Deny denies the consolidated name, and every other older name of it.
  EXPECT_FALSE(enabled(p, "run_shell_command"));
  EXPECT_FALSE(enabled(p, "run_shell"));
  // The reverse: a Deny under the consolidated name denies the older names.
  PermissionSet q = with_overrides({{"bg_shell", ToolPermissionMode::Deny}});
  q.system.shell = true;
  EXPECT_FALSE(enabled(q, "check_bg_shell"));
  EXPECT_FALSE(enabled(q, "bg_shell"));
  // A Deny wins over an Allow of the same name, wherever it stands.
  PermissionSet r = with_overrides(
      {{"web_search", ToolPermissionMode::Allow}, {"web_search", ToolPermissionMode::Deny}});
  r.network.web_search = true;
  EXPECT_FALSE(enabled(r, "web_search"));
  // A Deny of an unrelated tool changes nothing.
  PermissionSet s = with_overrides({{"write_file", ToolPermissionMode::Deny}});
  s.system.shell = true;
  EXPECT_TRUE(enabled(s, "run_shell_command"));
}

TEST_F(ToolPermission, AllowAndConfirmEnableOnlyUnderTheExactName) {
  // system.shell is off in all of these.
  EXPECT_TRUE(enabled(with_overrides({{"run_shell_command", ToolPermissionMode::Allow}}), "run_shell_command"));
  EXPECT_TRUE(enabled(with_overrides({{"run_shell_command", ToolPermissionMode::Confirm}}), "run_shell_command"));
  EXPECT_TRUE(enabled(with_overrides({{"deploy_site", ToolPermissionMode::Allow}}), "deploy_site"));
  // An Allow under an older name does not enable the consolidated name, nor the reverse.
  EXPECT_FALSE(enabled(with_overrides({{"run_terminal", ToolPermissionMode::Allow}}), "run_shell_command"));
  EXPECT_TRUE(enabled(with_overrides({{"run_terminal", ToolPermissionMode::Allow}}), "run_terminal"));
  EXPECT_FALSE(enabled(with_overrides({{"bg_shell", ToolPermissionMode::Allow}}), "check_bg_shell"));
  // Names compare exactly.
  EXPECT_FALSE(enabled(with_overrides({{"Run_Shell_Command", ToolPermissionMode::Allow}}), "run_shell_command"));
}

TEST_F(ToolPermission, UnknownNamesAreRefusedAndLoggedOnEveryCall) {
  config::testing::LogLines log;
  PermissionSet p;
  p.file = {.read = true, .write = true};
  p.system.shell = true;
  p.app.control = true;
  p.network.web_search = true;
  EXPECT_FALSE(enabled(p, "no_such_tool"));
  EXPECT_FALSE(enabled(p, "other_missing_tool"));
  EXPECT_FALSE(enabled(p, "no_such_tool"));
  EXPECT_EQ(log.count("[WARN ] [ai.permission] 未知工具 `no_such_tool`，默认拒绝"), 2u);
  EXPECT_EQ(log.count("[WARN ] [ai.permission] 未知工具 `other_missing_tool`，默认拒绝"), 1u);
  EXPECT_EQ(hint("no_such_tool"), kUnknownToolPermissionHint);
  // The hint asks no log line.
  EXPECT_EQ(log.count("未知工具"), 3u);
}

TEST_F(ToolPermission, TheGivenLookupDecides) {
  // A lookup of a smaller catalogue: only a custom "x" exists.
  const ToolLookup only_x = [](std::string_view name) -> std::optional<ToolDefRef> {
    if (name != "x") return std::nullopt;
    return ToolDefRef(CustomTool{"x", "", json::object(), "true", {}});
  };
  PermissionSet p = nothing_on();
  p.file.read = true;
  p.system.shell = true;
  EXPECT_TRUE(is_tool_enabled(p, "x", only_x));
  EXPECT_FALSE(is_tool_enabled(p, "read_file", only_x));
  EXPECT_EQ(permission_hint_for_tool("x", only_x), kShellPermissionHint);
  EXPECT_EQ(permission_hint_for_tool("read_file", only_x), kUnknownToolPermissionHint);
}

}  // namespace
}  // namespace zelt::tools
