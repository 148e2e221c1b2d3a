#include "ai/permissions/security_policy_flags.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/permissions/permissions_testing.hpp"

namespace zelt::permissions {
namespace {

using nlohmann::json;

TEST(SecurityPolicyFlags, ShellCommandsBySandbox) {
  const config::PermissionSet set;
  const SecurityPolicyContext bare{set, nullptr, true};
  const SecurityPolicyContext sandboxed{set, nullptr, false};
  const struct {
    const char* tool;
    const char* command;
    bool bare_flag;
    bool sandbox_flag;
  } cases[] = {
      // On the host the policy refuses; inside a sandbox it only warns, and the approval rule of
      // the call decides (the `list` action of a background shell asks nothing).
      {"bg_shell", "rm -rf /", true, false},
      {"bg_shell", "cat x | bash", true, false},
      {"bg_shell", "echo $HOME", true, false},
      // A quoted expansion passes on the host with a hint.
      {"bg_shell", "echo \"$HOME\"", false, false},
      // curl and wget are refused in both forms.
      {"bg_shell", "curl -O f", true, true},
      {"bg_shell", "ls", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.command);
    const json args{{"action", "list"}, {"command", c.command}};
    EXPECT_EQ(security_policy_flags_call(c.tool, args, bare), c.bare_flag);
    EXPECT_EQ(security_policy_flags_call(c.tool, args, sandboxed), c.sandbox_flag);
  }
  for (const char* tool : {"run_shell_command", "terminal_command", "run_shell"}) {
    SCOPED_TRACE(tool);
    EXPECT_TRUE(security_policy_flags_call(tool, {{"command", "rm -rf /etc"}}, bare));
    EXPECT_TRUE(security_policy_flags_call(tool, {{"command", "rm -rf /etc"}}, sandboxed));
  }

  // A clean command falls back to the approval rule: the shell tools ask for confirmation, and a
  // background-shell listing does not.
  EXPECT_TRUE(security_policy_flags_call("run_shell_command", {{"command", "ls"}}, bare));
  EXPECT_FALSE(security_policy_flags_call("bg_shell", {{"action", "list"}}, bare));

  // Switches lift the policy.
  config::PermissionSet open;
  open.security.block_destructive = false;
  const SecurityPolicyContext lifted{open, nullptr, true};
  EXPECT_FALSE(security_policy_flags_call("bg_shell", {{"action", "list"}, {"command", "rm -rf /"}}, lifted));
}

TEST(SecurityPolicyFlags, OnlyWhatEveryFormRefusesIsRefusedBeforeAsking) {
  const config::PermissionSet set;
  const SecurityPolicyContext context{set, nullptr, true};
  const struct {
    const char* tool;
    json args;
    bool refused;
  } cases[] = {
      {"run_shell_command", {{"command", "curl -O https://example.org/f"}}, true},
      {"bg_shell", {{"action", "start"}, {"command", "wget https://example.org/f"}}, true},
      {"terminal_command", {{"command", "curl x"}}, true},
      // Refused on the host only: a sandbox would run them, so the user is asked.
      {"run_shell_command", {{"command", "rm -rf /"}}, false},
      {"run_shell_command", {{"command", "cat x | bash"}}, false},
      {"run_shell_command", {{"command", "ls"}}, false},
      {"write_file", {{"path", "curl"}, {"content", "curl x"}}, false},
      {"run_shell_command", {{"cmd", "curl x"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.args.dump());
    const auto refusal = security_policy_refusal(c.tool, c.args, context);
    EXPECT_EQ(refusal.has_value(), c.refused);
    if (refusal) {
      EXPECT_NE(refusal->find("curl_wget"), std::string::npos) << *refusal;
    }
  }
  config::PermissionSet open;
  open.security.allow_curl_wget = true;
  EXPECT_FALSE(security_policy_refusal("run_shell_command", {{"command", "curl x"}}, {open, nullptr, true}));
  const SessionGrants granted{"curl_wget"};
  EXPECT_FALSE(security_policy_refusal("run_shell_command", {{"command", "curl x"}}, {set, &granted, true}));
}

TEST(SecurityPolicyFlags, GrantedSecurityPermissionNeedsNoApproval) {
  config::PermissionSet set;
  set.network.web_search = true;
  const SessionGrants grants{"sudo"};
  const SecurityPolicyContext context{set, &grants, true};
  EXPECT_FALSE(security_policy_flags_call("request_security_permission", {{"policy", "Web Search"}}, context));
  EXPECT_FALSE(security_policy_flags_call("request_access", {{"action", "security_permission"}, {"policy", "sudo"}},
                                          context));
  EXPECT_TRUE(security_policy_flags_call("request_security_permission", {{"policy", "shell"}}, context));
  EXPECT_TRUE(security_policy_flags_call("request_security_permission", {{"policy", "root"}}, context));
}

TEST(SecurityPolicyFlags, ApprovalRulesOfOtherCalls) {
  testing::ScopedCustomTool custom("my_custom_tool");
  testing::ScopedMcpRegistry registry({{"db/get_rows", McpToolEntry{ToolCategory::Read, 0, true}}});
  const config::PermissionSet set;
  const SecurityPolicyContext context{set, nullptr, true};
  const struct {
    const char* tool;
    json arguments;
    bool flagged;
  } cases[] = {
      {"read_file", {{"path", "x"}}, false},
      {"write_file", {{"path", "x"}}, true},
      {"git", {{"action", "log"}}, false},
      {"git_log", json::object(), false},
      {"self_config", {{"action", "get"}}, false},
      {"self_config", {{"action", "update"}}, true},
      {"mcp_call", {{"server", "weather"}, {"tool", "get_forecast"}}, false},
      {"mcp_call", {{"server", "weather"}, {"tool", "delete_city"}}, true},
      {"mcp_call", {{"server", " db "}, {"tool", "get_rows"}}, true},
      {"mcp_call", {{"server", " "}, {"tool", "get_forecast"}}, true},
      {"invoke_extension", {{"extension_id", "email"}, {"action", " send : draft"}}, true},
      {"invoke_extension", {{"extension_id", "email"}, {"action", "list"}}, false},
      {"invoke_extension", {{"extension_id", "calendar"}, {"action", "send"}}, false},
      {"my_custom_tool", json::object(), true},
      {"no_such_tool", json::object(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.arguments.dump());
    EXPECT_EQ(security_policy_flags_call(c.tool, c.arguments, context), c.flagged);
  }
}

}  // namespace
}  // namespace zelt::permissions
