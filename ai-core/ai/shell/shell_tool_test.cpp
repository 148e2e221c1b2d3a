#include "ai/shell/shell_tool.hpp"

#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/sandbox/exec_audit.hpp"
#include "ai/sandbox/testing/fake_program.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "log/test_support.hpp"

namespace zelt::shell {
namespace {

using namespace std::chrono_literals;
using zelt::testing::ScopedEnv;

class ShellToolTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::remove(sandbox::exec_audit_path()); }

  ShellToolRequest request(std::string command) {
    ShellToolRequest r;
    r.command = std::move(command);
    r.permissions.system.shell = true;
    r.timeout_secs = 20;
    return r;
  }
  std::string audit() const { return log::testing::read_file(sandbox::exec_audit_path()); }

  sandbox::testing::FakePrograms fakes_;
  ScopedEnv path_{"PATH", fakes_.path_value()};
};

TEST_F(ShellToolTest, WithoutSettingsTheTextIsTheRunnersAndIsAudited) {
  EXPECT_EQ(run_shell_tool(request("echo hi")), ShellOutcome("exit=0\nstdout:\nhi\n\nstderr:\n"));
  EXPECT_NE(audit().find(R"("detail":"echo hi","kind":"shell","name":"run_shell")"), std::string::npos);
}

TEST_F(ShellToolTest, NoticesNameTheLabelAndJoinWarnings) {
  auto docker = request("echo hi");
  docker.terminal.emplace();
  docker.terminal->backend = config::TerminalBackend::Docker;
  docker.terminal->docker_sandbox = false;
  fakes_.install("docker", "from-docker");
  EXPECT_EQ(run_shell_tool(docker),
            ShellOutcome("[sandbox:docker enforcement:partial] 当前执行边界不是 full，隔离可能不足。\n"
                         "exit=0\nstdout:\nfrom-docker\nstderr:\n"));
  EXPECT_EQ(fakes_.arguments("docker")->back(), "echo hi");

  auto local = request("frobnicate; echo hi");
  local.terminal.emplace();
  local.terminal->os_sandbox = config::OsSandboxMode::Off;
  const auto outcome = run_shell_tool(local);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->starts_with(
      "[sandbox:none enforcement:none] 当前执行边界不是 full，隔离可能不足。\n[sandbox:none] Bare allowlist：`frobnicate` "
      "未在表内"))
      << *outcome;

  // Two policy hints of a contained command on one line; full enforcement adds no first line.
  auto two = request("x | bash -c y");
  two.terminal = docker.terminal;
  two.terminal->docker_sandbox = true;
  const auto joined = run_shell_tool(two);
  ASSERT_TRUE(joined.has_value()) << joined.error();
  const auto first_line = joined->substr(0, joined->find('\n'));
  EXPECT_TRUE(first_line.starts_with("[sandbox:docker] ")) << *joined;
  EXPECT_NE(first_line.find(" · "), std::string::npos) << *joined;
  EXPECT_TRUE(joined->ends_with("\nexit=0\nstdout:\nfrom-docker\nstderr:\n")) << *joined;
}

// A docker on PATH whose daemon is down fails every contained command with exit 125: the result
// stays docker's, and one more line says which setting contained it and how to run on the host.
TEST_F(ShellToolTest, AContainerWhoseDaemonIsDownNamesTheSettingThatRunsOnTheHost) {
  constexpr const char* kDown =
      "docker: Cannot connect to the Docker daemon at unix:///var/run/docker.sock. Is the docker daemon running?";
  const struct {
    config::TerminalBackend backend;
    const char* output;
    int code;
    const char* hint;  // the setting the added line names; nullptr: no line added
  } cases[] = {
      {config::TerminalBackend::Local, kDown, 125, "task.terminal.os_sandbox=off"},
      {config::TerminalBackend::Docker, kDown, 125, "task.terminal.backend=local"},
      {config::TerminalBackend::Local, "no such image", 125, nullptr},
      {config::TerminalBackend::Local, kDown, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.output) + " / " + std::to_string(c.code));
    fakes_.install("docker", c.output, c.code);
    auto contained = request("echo hi");
    contained.terminal.emplace();
    contained.terminal->backend = c.backend;
    const auto outcome = run_shell_tool(contained);
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    const std::string docker_result = fmt::format("exit={}\nstdout:\n{}\nstderr:\n", c.code, c.output);
    if (c.hint == nullptr) {
      EXPECT_TRUE(outcome->ends_with(docker_result)) << *outcome;
      continue;
    }
    const auto added = outcome->rfind('\n');
    EXPECT_EQ(outcome->substr(0, added), outcome->substr(0, outcome->find("exit=")) + docker_result) << *outcome;
    const std::string line = outcome->substr(added + 1);
    EXPECT_NE(line.find(c.hint), std::string::npos) << line;
    EXPECT_NE(line.find("Docker"), std::string::npos) << line;
  }
}

TEST_F(ShellToolTest, RefusedCommandsAreNeitherRunNorAudited) {
  auto ssh = request("ls");
  ssh.terminal.emplace();
  ssh.terminal->backend = config::TerminalBackend::Ssh;
  ssh.terminal->ssh_target = "bad target";
  for (const auto& r : {request("pkill -f x"), ssh, request("sudo ls")}) {
    SCOPED_TRACE(r.command);
    EXPECT_FALSE(run_shell_tool(r).has_value());
  }
  EXPECT_EQ(audit(), "");
}

TEST_F(ShellToolTest, TimeoutIsClampedAndTheWaitIsBounded) {
  EXPECT_EQ(clamp_shell_timeout(0), 1u);
  EXPECT_EQ(clamp_shell_timeout(500), 120u);
  EXPECT_EQ(clamp_shell_timeout(30), 30u);
  auto zero = request("sleep 5");
  zero.timeout_secs = 0;
  EXPECT_TRUE(run_shell_tool(zero).error().starts_with("命令执行超时（超过 1 秒），已终止进程。"));
  // With no grace the call gives up at the limit itself, before the worker answers.
  zero.worker_grace = 0ms;
  EXPECT_EQ(run_shell_tool(zero).error(),
            "命令执行超时（超过 1 秒）。长时间运行的任务请在终端中手动执行。\n命令: sleep 5");
}

TEST_F(ShellToolTest, DebugLineTellsWhetherATurnContextWasFound) {
  ScopedEnv debug("EVAL_DEBUG", "1");
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(run_shell_tool(request("true")).has_value());
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("--- [shell] cancel_some=false\n"), std::string::npos);
}

TEST_F(ShellToolTest, RunsInTheWorkingFolder) {
  zelt::testing::ScopedTempDir folder;
  std::ofstream(folder / "marker.txt") << "x";
  auto in_folder = request("ls");
  in_folder.working_folder = folder.path().string();
  const auto outcome = run_shell_tool(in_folder);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(*outcome, "exit=0\nstdout:\nmarker.txt\n\nstderr:\n");
}

}  // namespace
}  // namespace zelt::shell
