#include "ai/permissions/permission_category.hpp"

#include <gtest/gtest.h>

namespace zelt::permissions {
namespace {

// A set with every switch off and destructive commands blocked.
config::PermissionSet nothing_granted() {
  config::PermissionSet set;
  set.file = {.read = false, .write = false};
  set.project = {.read = false, .write = false};
  return set;
}

TEST(PermissionCategory, NormalisesLooseNamesAndAliases) {
  const struct {
    const char* text;
    const char* category;  // "" for nothing
  } cases[] = {
      {"Pipe To Shell", "pipe_to_shell"},
      {"app-control", "app_control"},
      {"  web search \t", "web_search"},
      {"run-shell-command", "shell"},
      {"SUDO", "sudo"},
      {"Web-Search", "web_search"},
      {"\u3000curl\u3000", "curl_wget"},
      {"HTTP-Download", "curl_wget"},
      {"Bash_Pipe", "pipe_to_shell"},
      {"ReadFile", "file_read"},
      {"write file", "file_write"},
      {"Base64-Shell", "base64_exec"},
      {"Sensitive Knowledge", "knowledge_sensitive"},
      {"terminal", "shell"},
      {"UI", "app_control"},
      {"", ""},
      {"   ", ""},
      {"root", ""},
      {"web  search", ""},  // two blanks become two underscores
      {"su do", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(normalize_permission_category(c.text).value_or(""), c.category);
  }
}

TEST(PermissionCategory, LabelsAndKnownNamesCompareExactly) {
  EXPECT_EQ(permission_category_label("curl_wget"), "Shell 中使用 wget/curl 下载");
  EXPECT_EQ(permission_category_label("knowledge_sensitive"), "读取敏感全局知识（密码、密钥等）");
  EXPECT_EQ(permission_category_label("Shell"), std::nullopt);
  EXPECT_TRUE(is_known_permission_category("base64_exec"));
  EXPECT_FALSE(is_known_permission_category(" shell"));
  EXPECT_FALSE(is_known_permission_category("websearch"));
}

TEST(PermissionCategory, HasReadsSessionGrantsThenTheConfiguration) {
  config::PermissionSet set = nothing_granted();
  set.system.shell = true;
  EXPECT_TRUE(permission_set_has(set, "shell", nullptr));
  EXPECT_FALSE(permission_set_has(set, "Shell", nullptr));

  set.project.write = true;
  EXPECT_TRUE(permission_set_has(set, "file_write", nullptr));
  EXPECT_FALSE(permission_set_has(set, "file_read", nullptr));
  set.file.read = true;
  EXPECT_TRUE(permission_set_has(set, "file_read", nullptr));

  const SessionGrants web{"web_search"};
  const SessionGrants none;
  EXPECT_TRUE(permission_set_has(set, "web_search", &web));
  EXPECT_FALSE(permission_set_has(set, "web_search", &none));
  EXPECT_FALSE(permission_set_has(set, "web_search", nullptr));
  const SessionGrants odd{"root"};
  EXPECT_TRUE(permission_set_has(set, "root", &odd));
  EXPECT_FALSE(permission_set_has(set, "root", nullptr));
}

TEST(PermissionCategory, EnableSwitchesOnOnlyItsSwitches) {
  const struct {
    const char* name;
    void (*expect)(config::PermissionSet&);
  } cases[] = {
      {"curl_wget", [](config::PermissionSet& s) { s.security.allow_curl_wget = true; }},
      {"pipe_to_shell", [](config::PermissionSet& s) { s.security.allow_pipe_to_shell = true; }},
      {"base64_exec", [](config::PermissionSet& s) { s.security.allow_base64_exec = true; }},
      {"shell", [](config::PermissionSet& s) { s.system.shell = true; }},
      {"sudo", [](config::PermissionSet& s) { s.system.sudo = true; }},
      {"file_write", [](config::PermissionSet& s) { s.file.write = s.project.write = true; }},
      {"file_read", [](config::PermissionSet& s) { s.file.read = s.project.read = true; }},
      {"app_control", [](config::PermissionSet& s) { s.app.control = true; }},
      {"web_search", [](config::PermissionSet& s) { s.network.web_search = true; }},
      {"knowledge_sensitive", [](config::PermissionSet& s) { s.memory.sensitive_read = true; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config::PermissionSet set = nothing_granted();
    config::PermissionSet expected = set;
    c.expect(expected);
    ASSERT_TRUE(enable_permission_category(set, c.name).has_value());
    EXPECT_EQ(set, expected);
    EXPECT_TRUE(permission_set_has(set, c.name, nullptr));
    ASSERT_TRUE(enable_permission_category(set, c.name).has_value());  // twice: unchanged, no error
    EXPECT_EQ(set, expected);
  }
}

TEST(PermissionCategory, EnablingAnAliasOrUnknownNameIsAnError) {
  config::PermissionSet set = nothing_granted();
  const config::PermissionSet before = set;
  const auto result = enable_permission_category(set, "websearch");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message,
            "未知策略 `websearch`。可用: curl_wget, pipe_to_shell, base64_exec, shell, sudo, file_write, file_read, "
            "app_control, web_search, knowledge_sensitive");
  EXPECT_EQ(set, before);
}

TEST(PermissionCategory, StatusText) {
  config::PermissionSet set = nothing_granted();
  set.system.shell = true;
  set.project.read = true;
  const std::string without_session =
      "安全策略状态（✓=已授权，✗=未授权）：\n"
      "✗ curl_wget — Shell 中使用 wget/curl 下载\n"
      "✗ pipe_to_shell — Shell 管道到 sh/bash（| bash 等）\n"
      "✗ base64_exec — base64 解码后管道执行\n"
      "✓ shell — Shell 命令执行（run_shell_command）\n"
      "✗ sudo — Shell 中的 sudo 提权\n"
      "✗ file_write — 写入项目/文件\n"
      "✓ file_read — 读取项目/文件\n"
      "✗ app_control — 应用界面控制（开标签、打开项目等）\n"
      "✗ web_search — 联网搜索工具\n"
      "✗ knowledge_sensitive — 读取敏感全局知识（密码、密钥等）\n"
      "\n"
      "配置项 block_destructive: 开启（阻止破坏性命令）\n";
  EXPECT_EQ(permission_status_text(set, nullptr), without_session);
  const SessionGrants empty;
  EXPECT_EQ(permission_status_text(set, &empty), without_session);

  set.security.block_destructive = false;
  const SessionGrants grants{"shell", "curl_wget", "not_a_category"};
  EXPECT_EQ(permission_status_text(set, &grants),
            "安全策略状态（✓=已授权，✗=未授权）：\n"
            "✓ curl_wget — Shell 中使用 wget/curl 下载 [本会话]\n"
            "✗ pipe_to_shell — Shell 管道到 sh/bash（| bash 等）\n"
            "✗ base64_exec — base64 解码后管道执行\n"
            "✓ shell — Shell 命令执行（run_shell_command） [本会话]\n"
            "✗ sudo — Shell 中的 sudo 提权\n"
            "✗ file_write — 写入项目/文件\n"
            "✓ file_read — 读取项目/文件\n"
            "✗ app_control — 应用界面控制（开标签、打开项目等）\n"
            "✗ web_search — 联网搜索工具\n"
            "✗ knowledge_sensitive — 读取敏感全局知识（密码、密钥等）\n"
            "\n"
            "配置项 block_destructive: 关闭\n");
}

TEST(PermissionCategory, GrantHints) {
  const struct {
    const char* name;
    const char* hint;
  } cases[] = {
      {"shell", "请直接 run_shell_command 执行命令，勿再次申请本权限。"},
      {"base64_exec", "请直接 run_shell_command 执行命令，勿再次申请本权限。"},
      {"file_read", "请直接 read_file 等读工具，勿再次申请本权限。"},
      {"file_write", "请直接 write_file 等写工具，勿再次申请本权限。"},
      {"web_search", "请直接 web_search，勿再次申请本权限。"},
      {"app_control", "请直接调用相应 UI 工具，勿再次申请本权限。"},
      {"knowledge_sensitive", "请直接调用 memory_knowledge_search 读取敏感知识，勿再次申请本权限。"},
      {"Shell", "请直接使用相应工具继续任务，勿重复调用 request_security_permission。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(permission_grant_hint(c.name), c.hint);
  }
}

}  // namespace
}  // namespace zelt::permissions
