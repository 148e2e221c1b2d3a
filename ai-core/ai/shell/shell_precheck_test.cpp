#include "ai/shell/shell_precheck.hpp"

#include <gtest/gtest.h>

namespace zelt::shell {
namespace {

config::PermissionSet open_permissions() {
  config::PermissionSet set;
  set.system.shell = true;
  return set;
}

TEST(ShellPrecheckTest, PkillFullIsRefused) {
  const struct {
    const char* command;
    const char* fragment;  // nullptr: not refused
  } cases[] = {
      {"pkill -f node", "pkill -f node"},
      {"pkill -af node", "pkill -af node"},
      {"/usr/bin/pkill --full x", "/usr/bin/pkill --full x"},
      {"ls; pkill -xf y", "pkill -xf y"},
      {"pkill node", nullptr},
      {"pkill -F list", nullptr},
      {"pgrep -f node", nullptr},
      {"pkill x && echo -f", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto outcome = precheck_shell_command(c.command, open_permissions(), nullptr, false, nullptr);
    if (!c.fragment) {
      EXPECT_TRUE(outcome.has_value()) << outcome.error();
      continue;
    }
    ASSERT_FALSE(outcome.has_value());
    EXPECT_TRUE(outcome.error().starts_with(std::string("⛔ 检测到 `pkill -f`（片段：") + c.fragment + "）。"))
        << outcome.error();
  }
  const std::string long_segment = "pkill -f " + std::string(200, 'x');
  const auto refused = precheck_shell_command(long_segment, open_permissions(), nullptr, false, nullptr);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("（片段：" + long_segment.substr(0, 120) + "）"), std::string::npos);
}

TEST(ShellPrecheckTest, FindsTheProgramPastAssignmentsAndWrappers) {
  const struct {
    const char* command;
    std::optional<std::string> program;
  } cases[] = {
      {"FOO=1 BAR=2 sudo -u root env X=1 nice python3 run.py", "python3"},
      {"nice -n 5 python3 x.py", "5"},
      {"./build.sh --release", "build.sh"},
      {"'/opt/My Tools/Foo' --x", "foo"},
      {"A=1 B=2", std::nullopt},
      {"Git status | wc", "git"},
      {"ec\\ho hi", "echo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(first_program_of_command(c.command), c.program);
  }
}

TEST(ShellPrecheckTest, AllowlistWarnsForBareUnknownPrograms) {
  config::TerminalBackendSettings settings;
  settings.bare_binary_extra = {"MyTool"};
  EXPECT_TRUE(is_bare_binary_allowed(&settings, "Git"));
  EXPECT_TRUE(is_bare_binary_allowed(&settings, "mytool"));
  EXPECT_FALSE(is_bare_binary_allowed(nullptr, "mytool"));
  EXPECT_TRUE(needs_bare_binary_confirmation("frobnicate x", true, &settings));
  EXPECT_FALSE(needs_bare_binary_confirmation("frobnicate x", false, &settings));
  EXPECT_FALSE(needs_bare_binary_confirmation("A=1", true, &settings));
  const auto warned = precheck_shell_command("frobnicate x", open_permissions(), nullptr, true, &settings);
  ASSERT_TRUE(warned.has_value());
  EXPECT_EQ(*warned, (std::vector<std::string>{"Bare allowlist：`frobnicate` 未在表内，需用户确认后执行（可扩 "
                                               "task.terminal.bare_binary_extra 或关 bare_binary_allowlist）"}));
  settings.bare_binary_allowlist = false;
  EXPECT_TRUE(precheck_shell_command("frobnicate x", open_permissions(), nullptr, true, &settings)->empty());
}

TEST(ShellPrecheckTest, SudoNeedsBothPermissions) {
  for (const char* command : {"sudo ls", "echo x | SUDO tee f", "/usr/bin/sudo ls", "ls;sudo"}) {
    SCOPED_TRACE(command);
    EXPECT_FALSE(check_sudo_permission(command, true, false).has_value());
    EXPECT_EQ(check_sudo_permission(command, true, true).value_or(""), command);
  }
  for (const char* command : {"pseudo", "visudo", "sudo-rs", "sudo_x", "sudoers"}) {
    SCOPED_TRACE(command);
    EXPECT_TRUE(check_sudo_permission(command, false, false).has_value());
  }
  EXPECT_EQ(check_sudo_permission("sudo apt update", true, false).error(),
            "命令包含 sudo，但未开启 AI 权限「Sudo」。请在 AI 设置 → 权限 中开启 Sudo，并配置密码或 sudoers NOPASSWD。");
  EXPECT_EQ(check_sudo_permission("sudo apt update", false, false).error(),
            "命令包含 sudo，但未开启 AI 权限「Shell 执行」。请在 AI 设置 → 权限 中开启 Shell。");
}

}  // namespace
}  // namespace zelt::shell
