#include "ai/provider/permission_preset.hpp"

#include <gtest/gtest.h>

#include "ai/provider/provider_log.hpp"

namespace zelt::provider {
namespace {

using config::PermissionSet;

PermissionSet locked_down() {
  PermissionSet p;
  p.file = {false, false};
  p.project = {false, false};
  p.app.control = false;
  p.network.web_search = false;
  p.memory.sensitive_read = true;
  p.security.block_destructive = false;
  p.security.allow_curl_wget = true;
  p.tool_overrides.push_back({"shell"});
  p.tool_overrides.push_back({"manage_profile", config::ToolPermissionMode::Deny});
  p.allowed_write_prefixes = {"/tmp"};
  p.system.sudo_password = "hunter2";
  return p;
}

TEST(PermissionPreset, CustomisedSetIsLeftAloneForEveryAgent) {
  for (const char* agent : {"editor", "ops", "assistant", "developer", "writer"}) {
    SCOPED_TRACE(agent);
    PermissionSet p = locked_down();
    p.user_customized = true;
    const PermissionSet before = p;
    apply_role_permission_preset(p, agent);
    EXPECT_EQ(p, before);
  }
}

TEST(PermissionPreset, GeneralAgentsRunCommandsBehindTheDestructiveGuard) {
  for (const char* agent : {"ops", "assistant", "developer"}) {
    SCOPED_TRACE(agent);
    PermissionSet p = locked_down();
    apply_role_permission_preset(p, agent);
    PermissionSet want = locked_down();
    // A shell, but no root rights the user did not give.
    want.system = {true, false, ""};
    // A Deny override stays: it is a global deny.
    want.tool_overrides = {{"manage_profile", config::ToolPermissionMode::Deny}};
    want.allowed_write_prefixes.clear();
    want.security.block_destructive = true;
    want.file = {true, true};
    want.project = {true, true};
    want.app.control = true;
    want.network.web_search = true;
    want.memory.sensitive_read = false;
    EXPECT_EQ(p, want);
    EXPECT_TRUE(p.security.allow_curl_wget);

    // A user who allowed sudo keeps it.
    PermissionSet with_sudo = locked_down();
    with_sudo.system.sudo = true;
    apply_role_permission_preset(with_sudo, agent);
    EXPECT_TRUE(with_sudo.system.sudo);
    EXPECT_TRUE(with_sudo.system.shell);
  }
}

TEST(PermissionPreset, EditorReadsAndWritesFilesButNotProjects) {
  PermissionSet p = locked_down();
  apply_role_permission_preset(p, "editor");
  PermissionSet want = locked_down();
  want.file = {true, true};
  want.project = {true, false};
  want.tool_overrides = {{"manage_profile", config::ToolPermissionMode::Deny}};
  EXPECT_EQ(p, want);
}

TEST(PermissionPreset, EditorOnASetWithShellOnlyMarksItCustomised) {
  ScopedLogCapture log;
  PermissionSet p = locked_down();
  p.system.shell = true;
  apply_role_permission_preset(p, "editor");
  PermissionSet want = locked_down();
  want.system.shell = true;
  want.user_customized = true;
  EXPECT_EQ(p, want);
  EXPECT_EQ(log.messages("ai.permissions"),
            std::vector<std::string>{"权限与 `editor` 默认档冲突（用户已开启 shell/sudo 而 user_customized 未置位）——"
                                     "                     保留用户设置并修正标志"});
  apply_role_permission_preset(p, "editor");
  EXPECT_EQ(p, want);
  EXPECT_EQ(log.messages("ai.permissions").size(), 1u);
}

TEST(PermissionPreset, OtherAgentsIncludingCaseVariantsOpenFilesProjectsAppAndSearch) {
  for (const char* agent : {"Editor", "writer", "OPS"}) {
    SCOPED_TRACE(agent);
    PermissionSet p = locked_down();
    apply_role_permission_preset(p, agent);
    PermissionSet want = locked_down();
    want.file = {true, true};
    want.project = {true, true};
    want.app.control = true;
    want.network.web_search = true;
    EXPECT_EQ(p, want);
  }
}

}  // namespace
}  // namespace zelt::provider
