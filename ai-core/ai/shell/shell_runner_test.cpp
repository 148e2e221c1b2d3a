#include "ai/shell/shell_runner.hpp"

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "ai/shell/shell_command.hpp"
#include "ai/tool_catalog/registry/turn_context.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"

namespace zelt::shell {
namespace {

using namespace std::chrono_literals;

ShellOutcome run(std::string_view line, std::chrono::nanoseconds timeout = 20s) {
  return run_shell_command_fn(build_shell_command(line).command, timeout, line);
}

// Gone, or a zombie waiting for its reaper.
bool process_gone(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const auto close = text.rfind(')');
  return close != std::string::npos && text.substr(close + 2, 1) == "Z";
}

TEST(ShellRunnerTest, SuccessTextCarriesExitCodeAndBothStreams) {
  const struct {
    const char* line;
    const char* text;
  } cases[] = {
      {"exit 3", "exit=3\nstdout:\n\nstderr:\n"},
      {"echo out; echo err >&2", "exit=0\nstdout:\nout\n\nstderr:\nerr\n"},
      {"kill -9 $$", "exit=-1\nstdout:\n\nstderr:\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(run(c.line), ShellOutcome(c.text));
  }
}

TEST(ShellRunnerTest, LegacyCodePageOutputIsReadable) {
  // "中文" in GB18030, as a localised system message would print it.
  EXPECT_EQ(run("printf '\\326\\320\\316\\304' >&2"), ShellOutcome("exit=0\nstdout:\n\nstderr:\n中文"));
}

TEST(ShellRunnerTest, MegabytesOnStderrFinish) {
  const auto outcome = run("head -c 3000000 /dev/zero | tr '\\0' e >&2");
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(outcome->size(), std::string("exit=0\nstdout:\n\nstderr:\n").size() + 3000000);
}

TEST(ShellRunnerTest, EndlessOutputIsBoundedToHeadAndTail) {
  const auto outcome = run("head -c 20000000 /dev/zero | tr '\\0' y");
  ASSERT_TRUE(outcome.has_value());
  EXPECT_LT(outcome->size(), kStreamKeepBytes + 100);
  EXPECT_NE(outcome->find(base::kTruncationMarker), std::string::npos);
  // Cut at character starts: multi-byte text stays valid UTF-8 around the marker.
  const auto wide = run("yes 中文 | head -c 20000000");
  ASSERT_TRUE(wide.has_value());
  EXPECT_TRUE(base::is_valid_utf8(*wide));
  EXPECT_NE(wide->find(base::kTruncationMarker), std::string::npos);
}

// The input reaches the child's standard input, which then ends; without input it is empty.
TEST(ShellRunnerTest, TheInputIsTheChildsStandardInput) {
  const std::string bytes = std::string("first\0second", 12) + "\n";
  EXPECT_EQ(run_shell_command_with_input(build_shell_command("od -c | head -1").command, 5s, "od", bytes),
            "exit=0\nstdout:\n0000000   f   i   r   s   t  \\0   s   e   c   o   n   d  \\n\n\nstderr:\n");
  EXPECT_EQ(run_shell_command_fn(build_shell_command("wc -c").command, 5s, "wc"), "exit=0\nstdout:\n0\n\nstderr:\n");
}

TEST(ShellRunnerTest, MissingProgramFailsToStart) {
  base::ProcessCommand command;
  command.program = "/nonexistent/zelt-no-such-program";
  const auto outcome = run_shell_command_fn(command, 5s, "x");
  ASSERT_FALSE(outcome.has_value());
  EXPECT_TRUE(outcome.error().starts_with("命令启动失败: ")) << outcome.error();
}

TEST(ShellRunnerTest, TimeoutKillsTheWholeTree) {
  zelt::testing::ScopedTempDir dir;
  const auto pids = dir / "pids";
  const std::string line = "sleep 100 & echo $! > '" + pids.string() + "'; echo $$ >> '" + pids.string() + "'; sleep 100";
  const auto start = std::chrono::steady_clock::now();
  const auto outcome = run(line, 2s);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), "命令执行超时（超过 2 秒），已终止进程。长时间运行的任务请在终端中手动执行。\n命令: " + line);
  EXPECT_GE(took, 2s);
  EXPECT_LT(took, 5s);
  std::ifstream in(pids);
  int pid = 0;
  int count = 0;
  while (in >> pid) {
    ++count;
    for (int i = 0; i < 50 && !process_gone(pid); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(process_gone(pid)) << pid;
  }
  EXPECT_EQ(count, 2);
}

TEST(ShellRunnerTest, CancellingTheTurnAbortsPromptly) {
  auto context = std::make_shared<tools::TurnContext>();
  context->cancel = base::make_cancel_flag();
  tools::ScopedTurnContext installed(context);
  std::jthread canceller([flag = context->cancel] {
    std::this_thread::sleep_for(300ms);
    flag->store(true);
  });
  const auto start = std::chrono::steady_clock::now();
  const auto outcome = run("sleep 30", 20s);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), "⏹ 命令被**用户中止**（已终止进程树，结果不再采信）。不要原样重试。\n命令: sleep 30");
  EXPECT_LT(took, 1500ms);
}

TEST(ShellRunnerTest, WithoutATurnContextOnlyTheDeadlineEnds) {
  // A flag set on another thread's context does not reach this one.
  auto context = std::make_shared<tools::TurnContext>();
  context->cancel = base::make_cancel_flag();
  context->cancel->store(true);
  const auto outcome = run("sleep 5", 1s);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_TRUE(outcome.error().starts_with("命令执行超时（超过 1 秒）")) << outcome.error();
}

TEST(ShellRunnerTest, ALingeringDescendantDoesNotHoldTheResult) {
  const auto start = std::chrono::steady_clock::now();
  const auto outcome = run("setsid sleep 30 & echo started", 20s);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->starts_with("exit=0\nstdout:\nstarted\n")) << *outcome;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace zelt::shell
