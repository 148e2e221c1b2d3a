// The shell and background-task bodies with a real sh in a temporary project.
#include "ai/builtin_tools/shell_tools.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "ai/builtin_tools/builtin_testing.hpp"
#include "task-governor/governor.hpp"

namespace zelt::tools::builtin {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class ShellToolsTest : public testing::BuiltinBodiesTest {
 protected:
  void SetUp() override {
    BuiltinBodiesTest::SetUp();
    config_->permissions.system.shell = true;
    // On the host: this machine may name a Docker program without a daemon behind it.
    config_->task.terminal.os_sandbox = config::OsSandboxMode::Off;
  }
  void TearDown() override {
    shell::cancel_all_background_shells();
    BuiltinBodiesTest::TearDown();
  }

  ToolBodyOutcome call(std::string_view name, const nlohmann::json& arguments, ToolRoad road = ToolRoad::Dispatcher,
                       std::vector<chat::AppAction>* actions = nullptr) {
    auto body = find_tool_body(name, road);
    EXPECT_TRUE(body) << name;
    if (!body) return {};
    return body(ToolBodyCall{name, name, arguments, context_, actions});
  }
  static std::string task_id_of(const std::string& text) {
    std::smatch m;
    EXPECT_TRUE(std::regex_search(text, m, std::regex("`(bg_[0-9]+)`"))) << text;
    return m.size() > 1 ? m[1].str() : "";
  }
  std::string checked(const std::string& id) {
    auto text = check_bg_shell_text({{"task_id", id}, {"wait_secs", 30}});
    EXPECT_TRUE(text);
    return text.value_or("");
  }

};

TEST_F(ShellToolsTest, LongCommandsArePromotedOnTheDispatchersRoadAndRefusedOnTheApprovedRoad) {
  for (const char* command : {"SLEEP 31", "sleep +45"}) {
    SCOPED_TRACE(command);
    const auto promoted = call("run_shell_command", {{"command", command}});
    EXPECT_EQ(promoted.kind, ToolBodyOutcome::Kind::Direct);
    EXPECT_THAT(promoted.text, StartsWith("该命令预计超过同步上限，已自动转入后台任务: `bg_"));
    const std::string id = task_id_of(promoted.text);
    EXPECT_THAT(promoted.text, EndsWith(fmt::format("\n命令: {}\n\n用 bg_shell(action=check, task_id=\"{}\", "
                                                    "wait_secs=180) 等待并取结果；不要重复启动同一命令。",
                                                    command, id)));
    EXPECT_TRUE(shell::get_background_shell(id)->running());
  }
  const auto refused = call("run_shell_command", {{"command", "SLEEP 31"}}, ToolRoad::Approved);
  EXPECT_EQ(refused, ToolBodyOutcome::output("❌ 该命令预计超过 run_shell_command 的 120 秒同步上限。请改用 `bg_shell` "
                                             "启动后台任务，再用 `check_bg_shell` 查询结果。\n命令: SLEEP 31"));
}

TEST_F(ShellToolsTest, ShortCommandsRunInTheProjectAndRecordOneConsoleAction) {
  std::vector<chat::AppAction> actions;
  const auto ran = call("run_shell_command", {{"command", "pwd"}}, ToolRoad::Approved, &actions);
  ASSERT_EQ(ran.kind, ToolBodyOutcome::Kind::Output) << ran.text;
  EXPECT_THAT(ran.text, HasSubstr("exit=0\nstdout:\n" + dir_.path().string()));
  ASSERT_EQ(actions.size(), 1u);
  const auto* logged = std::get_if<chat::app_action::ConsoleLog>(&actions[0]);
  ASSERT_NE(logged, nullptr);
  EXPECT_EQ(logged->command, "pwd");
  EXPECT_THAT(logged->output, HasSubstr(dir_.path().string()));

  // Neither sleep rule nor pattern matches: the command runs synchronously into the runner's limit.
  config_->task.tool_soft_timeout_secs = 1;
  for (const char* command : {"sleep 30", "echo x; sleep 60"}) {
    SCOPED_TRACE(command);
    const auto timed_out = call("run_shell_command", {{"command", command}});
    EXPECT_EQ(timed_out.kind, ToolBodyOutcome::Kind::Failed);
    EXPECT_THAT(timed_out.text, StartsWith("命令执行超时（超过 1 秒）"));
  }
}

TEST_F(ShellToolsTest, TheCommandGuardsComeFirst) {
  EXPECT_EQ(call("run_shell_command", nlohmann::json::object()), ToolBodyOutcome::refused("缺少 `command`"));
  EXPECT_EQ(call("bg_shell", {{"command", 3}}), ToolBodyOutcome::refused("缺少 `command`"));
  const auto outside = call("run_shell_command", {{"command", "echo x > /etc/zelt-test-outside"}});
  EXPECT_EQ(outside.kind, ToolBodyOutcome::Kind::Refused);
}

// A delegated agent's command may write only under its plan step's paths; a target the command
// line does not spell out refuses it, and a command that writes nothing runs.
TEST_F(ShellToolsTest, ThePlannerScopeOfTheCallGuardsCommandsOnBothRoads) {
  context_.planner_write_scope = {"src"};
  std::filesystem::create_directories(dir_.path() / "src");
  const std::string unresolved =
      "规划器写范围已启用：无法解析写入目标的 shell 命令被拒绝（避免绕过 paths）。请改用 write_file，或把重定向目标写成字面路径。";
  const struct {
    const char* tool;
    const char* command;
    ToolRoad road;
    std::optional<std::string> refusal;
  } cases[] = {
      {"run_shell_command", "echo x > docs/out.txt", ToolRoad::Dispatcher,
       "规划器写范围：`docs/out.txt` 不在本步声明的 paths 内（允许：src）。请 revise 计划或缩小写入路径。"},
      {"run_shell_command", "echo x > docs/out.txt", ToolRoad::Approved,
       "规划器写范围：`docs/out.txt` 不在本步声明的 paths 内（允许：src）。请 revise 计划或缩小写入路径。"},
      {"bg_shell", "echo x > \"$OUT\"", ToolRoad::Dispatcher, unresolved},
      {"run_shell_command", "echo x > src/in.txt", ToolRoad::Dispatcher, std::nullopt},
      {"run_shell_command", "echo nothing written", ToolRoad::Dispatcher, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // The justification lets a target the line does not spell out past the external write guard,
    // so the planner scope decides.
    const auto outcome = call(c.tool,
                              {{"command", c.command},
                               {"why_outside", "the target is a variable"},
                               {"what_changes", "one line"},
                               {"rollback", "delete the file"}},
                              c.road);
    if (c.refusal) {
      EXPECT_EQ(outcome, ToolBodyOutcome::refused(*c.refusal)) << outcome.text;
    } else {
      EXPECT_EQ(outcome.kind, ToolBodyOutcome::Kind::Output) << outcome.text;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "docs" / "out.txt"));
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "src" / "in.txt"));
}

// A background shell carries the session of the call that started it, promoted or asked for.
TEST_F(ShellToolsTest, BackgroundShellsCarryTheSessionOfTheirCall) {
  context_.session_id = "session-7";
  for (const char* tool : {"bg_shell", "run_shell_command"}) {
    SCOPED_TRACE(tool);
    const auto started = call(tool, {{"command", "sleep 31"}});
    const auto shell = shell::get_background_shell(task_id_of(started.text));
    ASSERT_TRUE(shell);
    EXPECT_EQ(shell->session_id, std::optional<std::string>("session-7"));
  }
  EXPECT_EQ(shell::cancel_session_background_shells("session-7"), 2u);
}

TEST_F(ShellToolsTest, BackgroundShellsAreCheckedWithTheirOutputCutAndTheirSignalWarning) {
  const auto started = call("bg_shell", {{"command", "head -c 9000 /dev/zero | tr '\\0' a; echo done >&2"}});
  EXPECT_THAT(started.text, StartsWith("后台任务已启动: `bg_"));
  EXPECT_THAT(started.text, EndsWith("测试/验证任务必须等 check 返回 exit_code 后再下结论（DoD 验证依赖 check 结果）"));
  const std::string big = checked(task_id_of(started.text));
  EXPECT_THAT(big, HasSubstr("✅ 已完成 (exit=0)"));
  EXPECT_THAT(big, HasSubstr("\n\nstdout:\n" + std::string(8000, 'a') + "…\n（仅显示前 8000 字节，共 9000 字符）"));
  EXPECT_THAT(big, EndsWith("\n\nstderr:\ndone\n\n\n（输出已截断到 8000 字符：把命令重定向到 worktree 内的文件后用 "
                            "read_file 分页读取，或缩小过滤条件 / 用 head、tail。）"));

  const auto killed = call("bg_shell", {{"command", "kill -9 $$"}});
  const std::string signalled = checked(task_id_of(killed.text));
  EXPECT_THAT(signalled, HasSubstr("✅ 已完成 (exit=-1)"));
  EXPECT_THAT(signalled, HasSubstr("\n\n⚠️ exit=-1 且 stderr 为空：进程很可能是被信号杀死的"));

  EXPECT_EQ(check_bg_shell_text({{"task_id", "bg_nope"}}), "后台任务 `bg_nope` 不存在（可能已过期）");
  EXPECT_EQ(call("check_bg_shell", nlohmann::json::object()), ToolBodyOutcome::refused("缺少 `task_id`"));
}

TEST_F(ShellToolsTest, CheckWaitsAtMost180SecondsAndEstimatesTheRest) {
  shell::BackgroundShell running;
  running.id = "bg_9";
  running.command = "make all";
  running.started_at = 1000;
  running.status = shell::BackgroundShellRunning{};
  std::chrono::milliseconds asked{};
  const auto waiter = [&](const std::string&, std::chrono::milliseconds wait, std::chrono::milliseconds poll) {
    asked = wait;
    EXPECT_EQ(poll, std::chrono::milliseconds(500));
    return std::optional(running);
  };
  const auto at = [](std::int64_t secs) { return [secs] { return base::WallTime(std::chrono::seconds(secs)); }; };
  auto text = check_bg_shell_text({{"task_id", "bg_9"}, {"wait_secs", 600}}, at(1010), waiter);
  EXPECT_EQ(asked, std::chrono::seconds(180));
  EXPECT_THAT(*text, StartsWith("任务 `bg_9`: 🔄 运行中（已运行 10s）\n命令: make all\n\nstdout:\n\n\nstderr:\n"));
  EXPECT_THAT(*text, HasSubstr("（任务仍在运行：已运行 10s，保守预估还需 ≤30s。"));
  text = check_bg_shell_text({{"task_id", "bg_9"}}, at(1200), waiter);
  EXPECT_EQ(asked, std::chrono::milliseconds(0));
  EXPECT_THAT(*text, HasSubstr("已运行 200s，保守预估还需 ≤300s。"));
  EXPECT_EQ(remaining_estimate_secs(0), 30u);
  EXPECT_EQ(remaining_estimate_secs(20), 40u);
}

TEST_F(ShellToolsTest, ListingAndCancelling) {
  EXPECT_EQ(list_bg_shells_text({}, 0), std::nullopt);
  shell::BackgroundShell a;
  a.id = "bg_1";
  a.command = "old";
  a.started_at = 100;
  a.status = shell::BackgroundShellExited{};
  a.exit_code = 2;
  shell::BackgroundShell b = a;
  b.id = "bg_2";
  b.command = "new";
  b.started_at = 200;
  b.status = shell::BackgroundShellRunning{};
  shell::BackgroundShell c = a;
  c.id = "bg_3";
  c.command = "bad";
  c.status = shell::BackgroundShellFailed{"refused"};
  EXPECT_EQ(list_bg_shells_text({a, b, c}, 230),
            "共 3 个后台任务：\n  `bg_2` 🔄 运行中（30s） — new\n  `bg_1` ✅ 已完成 (exit=2) — old\n"
            "  `bg_3` ❌ 失败: refused — bad\n");

  const std::string none = "没有找到正在运行的后台任务（可能已完成或 task_id 不存在）";
  EXPECT_EQ(cancel_bg_shell_text({{"task_id", "bg_missing"}}), none);
  const std::string id = task_id_of(call("bg_shell", {{"command", "sleep 100"}}).text);
  const std::string other = task_id_of(call("bg_shell", {{"command", "sleep 100"}}).text);
  EXPECT_EQ(call("cancel_bg_shell", {{"task_id", id}}).text, "已请求取消 1 个后台任务；终止进程树需要短暂时间。");
  EXPECT_EQ(checked(id).find("🔄"), std::string::npos);  // it stopped
  EXPECT_EQ(cancel_bg_shell_text({{"task_id", ""}}), "已请求取消 1 个后台任务；终止进程树需要短暂时间。");
  EXPECT_EQ(checked(other).find("🔄"), std::string::npos);
  EXPECT_EQ(cancel_bg_shell_text(nlohmann::json::object()), none);
  EXPECT_THAT(call("list_bg_shells", nlohmann::json::object()).text, StartsWith("共 "));
}

TEST_F(ShellToolsTest, AHeldWorkspaceLockGivesTheBusyTexts) {
  std::vector<std::chrono::seconds> waits;
  DispatchServices services = *dispatch_services();
  services.acquire_workspace_lock = [&](const std::filesystem::path&, std::chrono::seconds wait, bool interactive) {
    waits.push_back(wait);
    EXPECT_EQ(interactive, !governor::in_background_task());
    return WorkspaceLockHold{};
  };
  install_dispatch_services(std::move(services));

  EXPECT_EQ(call("run_shell_command", {{"command", "echo hi"}}),
            ToolBodyOutcome::refused("工作区正被另一执行/写入方占用（等待 5s 超时），Shell 未运行。"));
  governor::enter_background_task();
  EXPECT_EQ(call("run_shell_command", {{"command", "echo hi"}}, ToolRoad::Approved),
            ToolBodyOutcome::failed("工作区正被另一执行/写入方占用（等待 60s 超时），Shell 未运行。"));
  governor::leave_background_task();
  EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{std::chrono::seconds(5), std::chrono::seconds(60)}));
}

}  // namespace
}  // namespace zelt::tools::builtin

namespace zelt::tools::builtin {
namespace {

TEST_F(ShellToolsTest, TheSiteCopierWaitsForTheWorkspaceAndIsRegisteredOnlyWithACopier) {
  // The built-in bodies fill the copier slot; without it the body counts as unregistered.
  EXPECT_TRUE(find_tool_body("copy_website", ToolRoad::Dispatcher));
  DispatchServices services = *dispatch_services();
  services.copy_website = {};
  install_dispatch_services(services);
  EXPECT_FALSE(find_tool_body("copy_website", ToolRoad::Dispatcher));
  bool busy = true;
  services.copy_website = [](const nlohmann::json& arguments, const ToolContext&) -> std::expected<std::string, std::string> {
    return "copied " + arguments.value("url", "");
  };
  services.acquire_workspace_lock = [&](const std::filesystem::path&, std::chrono::seconds, bool) -> WorkspaceLockHold {
    if (busy) return nullptr;
    return std::make_shared<int>(0);
  };
  install_dispatch_services(std::move(services));
  EXPECT_EQ(call("copy_website", {{"url", "https://example.com"}}),
            ToolBodyOutcome::refused("工作区正被另一执行/写入方占用（等待 5s 超时），站点复制未开始。"));
  busy = false;
  EXPECT_EQ(call("copy_website", {{"url", "https://example.com"}}), ToolBodyOutcome::output("copied https://example.com"));
}

}  // namespace
}  // namespace zelt::tools::builtin
