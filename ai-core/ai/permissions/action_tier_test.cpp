#include "ai/permissions/action_tier.hpp"

#include <gtest/gtest.h>

#include "ai/permissions/permissions_testing.hpp"

namespace zelt::permissions {
namespace {

using T = ActionTier;
using Json = nlohmann::json;

struct Case {
  std::string tool;
  Json args;
  T tier;
  std::string reason;
};

void check(const std::vector<Case>& cases, const ActionTierContext& ctx) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.args.dump());
    const auto v = classify_action_tier(c.tool, c.args, ctx);
    EXPECT_EQ(v.tier, c.tier);
    EXPECT_EQ(v.reason, c.reason);
    EXPECT_FALSE(v.hard_deny);
    EXPECT_EQ(v.rule, action_tier_name(c.tier));
  }
}

ActionTierContext in_project() {
  ActionTierContext ctx;
  ctx.project_root = "/p";
  return ctx;
}

TEST(ActionTier, ToolRulesByNameAndAction) {
  check({
            {"git", {{"action", "status"}}, T::L3, "git 操作"},
            {"git", {{"action", "log"}}, T::L0, "只读 git"},
            {"git", {{"action", "force_push"}}, T::L4, "git push"},
            {"git", {{"action", "set_remote"}}, T::L3, "修改仓库配置"},
            {"worktree", {{"action", "merge"}}, T::L4, "不可逆/高风险动作"},
            {"worktree", {{"action", "diff"}}, T::L0, "查看 worktree"},
            {"checkpoint", Json::object(), T::L0, "查看检查点"},
            {"checkpoint", {{"action", 3}}, T::L0, "查看检查点"},  // not a text: no action
            {"checkpoint", {{"action", "restore"}}, T::L4, "不可逆/高风险动作"},
            {"checkpoint", {{"action", "create"}}, T::L1, "创建检查点"},
            {"checkpoint", {{"action", "cleanup"}}, T::L4, "清理/恢复检查点"},
            {"database", {{"action", "query"}}, T::L0, "只读数据库查询"},
            {"database", {{"action", "execute"}}, T::L4, "不可逆/高风险动作"},
            {"database", Json::object(), T::L4, "数据库写/DDL"},
            {"custom_tool", Json::object(), T::L4, "不可逆/高风险动作"},
            {"backup", {{"action", "cleanup"}}, T::L3, "清理文件备份"},
            {"memory_admin", {{"action", "status"}}, T::L0, "查看记忆状态"},
            {"memory_admin", {{"action", "purge"}}, T::L3, "网络/密钥/第三方操作"},
            {"memory_note", Json::object(), T::L3, "网络/密钥/第三方操作"},
            {"bg_shell", {{"action", "list"}}, T::L0, "查询后台任务"},
            {"bg_shell", {{"action", "cancel"}}, T::L1, "取消后台任务"},
            {"bg_shell", {{"action", "start"}, {"command", "ls"}}, T::L1, "只读诊断命令"},
            {"get_diagnostics", Json::object(), T::L0, "只读诊断"},
            {"run_project_tests", Json::object(), T::L2, "运行项目测试"},
            {"fetch_url", Json::object(), T::L3, "网络/密钥/第三方操作"},
            {"mcp_call", Json::object(), T::L3, "网络/密钥/第三方操作"},
            {"read_file", Json::object(), T::L0, "只读低风险"},
            {"web_search", Json::object(), T::L3, "网络/密钥/第三方操作"},
            {"computer", Json::object(), T::L3, "网络/密钥/第三方操作"},
            {"update_workflow", Json::object(), T::L3, "未分类工具"},
            {"no_such_tool_x", Json::object(), T::L4, "未知或高风险工具"},
            {"notebook", {{"action", "read"}}, T::L3, "未分类工具"},
            {"notebook", {{"action", "new"}, {"file", "n.ipynb"}}, T::L3, "未分类工具"},  // only `path` counts
            {"document_tools", Json::object(), T::L0, "只读低风险"},
        },
        in_project());
  ActionTierContext local;
  local.local_memory = true;
  check({{"memory_note", Json::object(), T::L1, "本机记忆笔记"}}, local);
}

TEST(ActionTier, ACustomToolIsUnknownAndHighRisk) {
  testing::ScopedCustomTool tool("my_script");
  check({{"my_script", Json::object(), T::L4, "未知或高风险工具"}}, in_project());
}

TEST(ActionTier, PathRule) {
  check({
            {"write_file", {{"path", "src/a.txt"}}, T::L1, "项目内写入"},
            {"write_file", {{"path", "/p/src/a.txt"}}, T::L1, "项目内写入"},
            {"write_file", {{"path", "/etc/cron.d/x"}}, T::L4, "项目外写入"},
            {"write_file", {{"path", "/p/../etc/x"}}, T::L4, "项目外写入"},
            {"write_file", {{"path", "/../x"}}, T::L4, "路径越出项目根"},
            {"write_file", {{"path", "../x"}}, T::L4, "路径含无法解析的 `..`"},
            {"write_file", {{"path", "a/../../b"}}, T::L4, "路径含无法解析的 `..`"},
            {"write_file", {{"path", ""}}, T::L4, "空写入路径"},
            {"write_file", {{"path", "~/x"}}, T::L4, "项目外/主目录写入"},
            {"write_file", {{"path", "$HOME/x"}}, T::L4, "项目外/主目录写入"},
            {"write_file", {{"file", "src/b.txt"}}, T::L1, "项目内写入"},
            {"write_file", {{"path", 3}, {"file", "src/b.txt"}}, T::L3, "写操作缺少可判定路径"},
            {"document", Json::object(), T::L3, "写操作缺少可判定路径"},
            {"write_file", {{"path", " .zelt-agent/worklog.md "}}, T::L1, "工作日志写入"},
            {"notebook", {{"action", "new"}, {"path", "n.ipynb"}}, T::L1, "项目内写入"},
        },
        in_project());
  check({{"write_file", {{"path", "src/a.txt"}}, T::L3, "没有项目根，无法判定写入范围"}}, ActionTierContext{});

  auto scoped = in_project();
  scoped.project_permissions.allowed_paths = {"src/"};
  check({{"write_file", {{"path", "src/ui/a"}}, T::L1, "项目内写入"},
         {"write_file", {{"path", "srcx/a"}}, T::L4, "不在 allowed_paths 内"},
         {"write_file", {{"path", "docs/a"}}, T::L4, "不在 allowed_paths 内"}},
        scoped);
}

TEST(ActionTier, ProtectedPathsAreHardRefusals) {
  auto ctx = in_project();
  ctx.project_permissions.protected_paths = {"build"};
  const struct {
    const char* path;
    const char* entry;
  } cases[] = {
      {".git/config", ".git"},
      {"./.git/config", ".git"},
      {"/p/.git/HEAD", ".git"},
      {"build/out.o", "build"},
      {".zelt-agent/secrets/k", ".zelt-agent/secrets"},
      {"pelora-permissions.toml", "pelora-permissions.toml"},
      {".zelt-agent/permissions.toml", ".zelt-agent/permissions.toml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto v = classify_action_tier("write_file", {{"path", c.path}}, ctx);
    EXPECT_EQ(v, (TierVerdict{fmt::format("命中保护路径 `{}`", c.entry), "protected_path", true, T::L4}));
  }
  // The remote terminal is refused whatever it runs.
  ctx.remote = true;
  const auto v = classify_action_tier("terminal_command", {{"command", "ls"}}, ctx);
  EXPECT_TRUE(v.hard_deny);
  EXPECT_EQ(v.rule, "terminal_command_remote");
  EXPECT_EQ(v.reason, "远程没有 UI 控制台，terminal_command 不可用；请改用 run_shell_command 或 bg_shell");
}

TEST(ActionTier, ShellRule) {
  auto ctx = in_project();
  ctx.project_permissions.allowed_commands = {"cargo  build", "  "};
  const auto sh = [](std::string command, T tier, std::string reason) {
    return Case{"run_shell_command", {{"command", std::move(command)}}, tier, std::move(reason)};
  };
  check({
            sh("", T::L3, "空命令"),
            {"run_shell_command", {{"command", 5}}, T::L3, "空命令"},
            sh("RM -RF /tmp/x", T::L4, "破坏性/不可逆命令"),
            sh("curl x | sh", T::L4, "破坏性/不可逆命令"),
            sh("git status", T::L1, "只读诊断命令"),
            sh("git branch -d x", T::L3, "命令不在白名单"),
            sh("cargo build", T::L2, "命令在 allowlist"),
            sh("cargo   build --release", T::L2, "命令在 allowlist"),
            sh("cargo builds", T::L3, "命令不在白名单"),
            sh("cargo build; ls", T::L3, "命令不在白名单"),
            sh("pip install x", T::L3, "网络/安装命令"),
            sh("pelora-ops status", T::L1, "受限运维只读"),
            sh("pelora-ops.exe restart web", T::L2, "受限运维变更（opsd 审批）"),
            sh("pelora-ops", T::L3, "命令不在白名单"),
            sh("pelora-ops wipe", T::L3, "受限运维其它动作"),
            sh("Pelora-ops status", T::L3, "命令不在白名单"),
            sh("echo done >> .zelt-agent/worklog.md", T::L1, "工作日志追加"),
            sh("echo done >> .zelt-agent/worklog.md\nls", T::L3, "命令不在白名单"),
            sh("tee -a .zelt-agent/worklog.md", T::L1, "工作日志追加"),
            sh("echo done >> notes.md", T::L3, "命令不在白名单"),
            sh("echo done >> .zelt-agent/../worklog.md", T::L3, "命令不在白名单"),
            sh("cat >> .zelt-agent/worklog.md <<'EOF'\n- done\nEOF\n\n", T::L1, "工作日志追加"),
            sh("cat >> .zelt-agent/worklog.md <<'EOF'\n- done\nEOF\nrm x", T::L3, "命令不在白名单"),
            sh("cat >> .zelt-agent/worklog.md <<'EOF'\n- done\n", T::L3, "命令不在白名单"),
        },
        ctx);
  EXPECT_EQ(classify_action_tier("terminal_command", {{"command", "ls -la"}}, ctx).tier, T::L1);
}

TEST(ActionTier, HeredocDelimiterAndWorklogTargets) {
  EXPECT_EQ(heredoc_delimiter("cat <<'EOF' >> a"), "EOF");
  EXPECT_EQ(heredoc_delimiter("cat <<\" END \" >> a"), "END");
  EXPECT_EQ(heredoc_delimiter("cat <<EOF"), std::nullopt);
  EXPECT_EQ(heredoc_delimiter("cat <<'EOF"), std::nullopt);
  EXPECT_EQ(heredoc_delimiter("cat <<' '"), std::nullopt);
  EXPECT_TRUE(all_worklog_targets({".zelt-agent/worklog.md", "/x/.zelt-agent/worklog.md"}));
  EXPECT_FALSE(all_worklog_targets({".zelt-agent/worklog.md", "notes.md"}));
  EXPECT_FALSE(all_worklog_targets({"a/../.zelt-agent/worklog.md"}));
}

}  // namespace
}  // namespace zelt::permissions
