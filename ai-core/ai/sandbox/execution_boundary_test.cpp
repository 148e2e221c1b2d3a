#include "ai/sandbox/execution_boundary.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "ai/sandbox/docker_probe.hpp"
#include "ai/sandbox/testing/fake_program.hpp"
#include "base/process.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "log/log.hpp"
#include "log/test_support.hpp"
#include "base/process_command.hpp"

namespace zelt::sandbox {
namespace {

using config::OsSandboxMode;
using config::TerminalBackend;
using config::TerminalBackendSettings;
using zelt::testing::ScopedEnv;

constexpr const char* kHardening =
    "--network none --cap-drop ALL --security-opt no-new-privileges --read-only "
    "--tmpfs /tmp:rw,nosuid,nodev,size=64m --pids-limit 256";
constexpr const char* kRequireNone =
    "task.terminal.require_full_sandbox=true，但当前执行边界只有 none；请配置 Docker（docker_sandbox=true）或可用的 OS "
    "沙箱（sandbox-exec/bwrap/Docker），或关闭该选项";
constexpr const char* kRequirePartial =
    "task.terminal.require_full_sandbox=true，但当前执行边界只有 partial；请配置 Docker（docker_sandbox=true）或可用的 "
    "OS 沙箱（sandbox-exec/bwrap/Docker），或关闭该选项";
constexpr const char* kSshText = "terminal.ssh_target 未配置或含非法字符（格式 user@host）";
constexpr const char* kImageText = "terminal.docker_image 未配置或含非法字符";
constexpr const char* kOsSandboxOn =
    "task.terminal.os_sandbox=on 在 Windows 上需要 Docker（Seatbelt 等价边界）；请安装 Docker，或改用 backend=docker / "
    "os_sandbox=off";

TerminalBackendSettings settings_for(TerminalBackend backend) {
  TerminalBackendSettings s;
  s.backend = backend;
  return s;
}

std::string outcome_text(const std::expected<BoundedCommand, std::string>& outcome) {
  return outcome ? outcome->line : "refused: " + outcome.error();
}

class ExecutionBoundaryTest : public ::testing::Test {
 protected:
  sandbox::testing::FakePrograms fakes_;
  zelt::testing::ScopedTempDir work_;
  // Without the fake docker installed this PATH has no Docker.
  ScopedEnv path_{"PATH", fakes_.path_value()};
};

TEST_F(ExecutionBoundaryTest, QuotingRules) {
  EXPECT_EQ(base::sh_single_quote("it's"), "'it'\\''s'");
  EXPECT_EQ(double_quote_for_shell(R"(a\b "c")"), R"("a\\b \"c\"")");
  EXPECT_EQ(double_quote_for_shell(""), "\"\"");
}

TEST_F(ExecutionBoundaryTest, DisplayLinesOfEachBackend) {
  const std::string folder = std::filesystem::canonical(work_.path()).string();
  auto docker = settings_for(TerminalBackend::Docker);
  auto docker_soft = docker;
  docker_soft.docker_sandbox = false;
  auto ssh = settings_for(TerminalBackend::Ssh);
  ssh.ssh_target = " user@host ";
  ssh.ssh_workdir = "/srv/app";
  auto ssh_quote = ssh;
  ssh_quote.ssh_workdir = "/srv/it's";
  auto ssh_plain = ssh;
  ssh_plain.ssh_workdir = "  ";
  auto local_off = settings_for(TerminalBackend::Local);
  local_off.os_sandbox = OsSandboxMode::Off;
  const struct {
    const char* name;
    TerminalBackendSettings settings;
    std::string command;
    std::optional<std::string> folder;
    std::string expected;
  } cases[] = {
      {"docker defaults with a folder", docker, R"(echo "hi")", work_.path().string(),
       std::string("docker run --rm -i ") + kHardening + " -v '" + folder +
           R"(':/workspace:rw -w /workspace ubuntu:22.04 bash -lc "echo \"hi\"")"},
      {"docker without hardening", docker_soft, R"(echo "hi")", work_.path().string(),
       "docker run --rm -i -v '" + folder + R"(':/workspace:rw -w /workspace ubuntu:22.04 bash -lc "echo \"hi\"")"},
      {"docker without a folder", docker, R"(a\b)", std::nullopt,
       std::string("docker run --rm -i ") + kHardening + R"( ubuntu:22.04 bash -lc "a\\b")"},
      {"ssh with a workdir", ssh, "ls", work_.path().string(),
       R"(ssh -o BatchMode=yes user@host bash -lc "cd '/srv/app' && ls")"},
      {"ssh with a quote in the workdir", ssh_quote, "ls", std::nullopt,
       R"(ssh -o BatchMode=yes user@host bash -lc "cd '/srv/it'\\''s' && ls")"},
      {"ssh without a workdir", ssh_plain, "ls", std::nullopt, R"(ssh -o BatchMode=yes user@host bash -lc "ls")"},
      {"local with the sandbox off", local_off, "echo $HOME", std::nullopt, "echo $HOME"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome_text(apply_execution_boundary(c.settings, c.command, c.folder)), c.expected);
  }
}

TEST_F(ExecutionBoundaryTest, RefusedTargetsImagesAndRequireFull) {
  auto with = [](TerminalBackend backend, auto change) {
    auto s = settings_for(backend);
    change(s);
    return s;
  };
  const struct {
    const char* name;
    TerminalBackendSettings settings;
    const char* refusal;  // nullptr: accepted
  } cases[] = {
      {"ssh target with a semicolon", with(TerminalBackend::Ssh, [](auto& s) { s.ssh_target = "u@h;rm"; }), kSshText},
      {"ssh target with a blank", with(TerminalBackend::Ssh, [](auto& s) { s.ssh_target = "u@ h"; }), kSshText},
      {"empty ssh target", with(TerminalBackend::Ssh, [](auto&) {}), kSshText},
      {"ssh under require-full",
       with(TerminalBackend::Ssh, [](auto& s) { s.ssh_target = "u@h", s.require_full_sandbox = true; }), kRequireNone},
      {"image with a blank", with(TerminalBackend::Docker, [](auto& s) { s.docker_image = "ubuntu 22"; }), kImageText},
      {"empty image", with(TerminalBackend::Docker, [](auto& s) { s.docker_image = " "; }), kImageText},
      {"soft docker under require-full",
       with(TerminalBackend::Docker, [](auto& s) { s.docker_sandbox = false, s.require_full_sandbox = true; }),
       kRequirePartial},
      {"hard docker under require-full", with(TerminalBackend::Docker, [](auto& s) { s.require_full_sandbox = true; }),
       nullptr},
      {"local off under require-full",
       with(TerminalBackend::Local, [](auto& s) { s.os_sandbox = OsSandboxMode::Off, s.require_full_sandbox = true; }),
       kRequireNone},
      {"local auto without docker under require-full",
       with(TerminalBackend::Local, [](auto& s) { s.require_full_sandbox = true; }), kRequireNone},
      {"local on without docker", with(TerminalBackend::Local, [](auto& s) { s.os_sandbox = OsSandboxMode::On; }),
       kOsSandboxOn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto outcome = apply_execution_boundary(c.settings, "ls", std::nullopt);
    if (c.refusal)
      EXPECT_EQ(outcome_text(outcome), std::string("refused: ") + c.refusal);
    else
      EXPECT_TRUE(outcome.has_value());
  }
}

TEST_F(ExecutionBoundaryTest, LocalUsesDockerWhenItIsOnPath) {
  auto on = settings_for(TerminalBackend::Local);
  on.os_sandbox = OsSandboxMode::On;
  EXPECT_FALSE(is_docker_available());
  EXPECT_FALSE(apply_execution_boundary(on, "ls", std::nullopt).has_value());
  fakes_.install("docker");
  EXPECT_TRUE(is_docker_available());
  EXPECT_TRUE(find_docker_executable("docker"));
  EXPECT_FALSE(find_docker_executable("docker.exe"));
  EXPECT_EQ(outcome_text(apply_execution_boundary(on, "ls", std::nullopt)),
            std::string("docker run --rm -i ") + kHardening + R"( ubuntu:22.04 bash -lc "ls")");
  on.require_full_sandbox = true;
  EXPECT_TRUE(apply_execution_boundary(on, "ls", std::nullopt).has_value());
  {
    ScopedEnv no_path("PATH", std::nullopt);
    EXPECT_FALSE(is_docker_available());
  }
}

TEST_F(ExecutionBoundaryTest, AutoWithoutDockerFallsBackAndWarnsOnce) {
  log::ensure_log_initialized();
  const auto before = log::testing::read_file(log::current_log_path()).size();
  const auto automatic = settings_for(TerminalBackend::Local);
  EXPECT_EQ(outcome_text(apply_execution_boundary(automatic, "echo $(id -u)", std::nullopt)), "echo $(id -u)");
  EXPECT_EQ(outcome_text(apply_execution_boundary(automatic, "ls", std::nullopt)), "ls");
  const std::string added = log::testing::read_file(log::current_log_path()).substr(before);
  const std::string warning =
      "OS 沙箱不可用，降级裸 Local：Windows 无 Docker，os_sandbox=auto 降级裸 Local（task.terminal.os_sandbox=auto）";
  const auto first = added.find(warning);
  ASSERT_NE(first, std::string::npos) << added;
  EXPECT_EQ(added.find(warning, first + 1), std::string::npos);
}

// The clients get the command as one argument: nothing of it is read by a shell on this machine.
TEST_F(ExecutionBoundaryTest, ClientsGetTheCommandAsOneArgument) {
  fakes_.install("docker");
  fakes_.install("ssh");
  const std::string command = R"(echo $(id -u) "`whoami`" $HOME)";
  const std::pair<std::string, std::string> secrets[] = {{"ZELT_SECRET_TOKEN", "s3cr'et"}};

  auto docker = settings_for(TerminalBackend::Docker);
  const auto in_container = apply_execution_boundary(docker, command, work_.path().string());
  ASSERT_TRUE(in_container.has_value());
  const auto docker_client = boundary_client_command(*in_container, secrets);
  EXPECT_EQ(docker_client.input, "");
  ASSERT_TRUE(base::run_captured(docker_client.command).has_value());
  const std::string folder = std::filesystem::canonical(work_.path()).string();
  const std::vector<std::string> docker_args = {
      "run", "--rm", "-i", "--network", "none", "--cap-drop", "ALL", "--security-opt", "no-new-privileges",
      "--read-only", "--tmpfs", "/tmp:rw,nosuid,nodev,size=64m", "--pids-limit", "256", "-v",
      folder + ":/workspace:rw", "-w", "/workspace", "-e", "ZELT_SECRET_TOKEN", "ubuntu:22.04", "bash", "-lc", command};
  EXPECT_EQ(fakes_.arguments("docker"), docker_args);
  EXPECT_NE(fakes_.environment("docker").find("ZELT_SECRET_TOKEN=s3cr'et"), std::string::npos);

  auto ssh = settings_for(TerminalBackend::Ssh);
  ssh.ssh_target = "deploy@build-1";
  ssh.ssh_workdir = "/srv/o'k";
  const auto remote = apply_execution_boundary(ssh, command, std::nullopt);
  ASSERT_TRUE(remote.has_value());
  const auto ssh_client = boundary_client_command(*remote, secrets);
  ASSERT_TRUE(base::run_captured(ssh_client.command).has_value());
  // The value comes on standard input, never in an argument.
  EXPECT_EQ(ssh_client.input, std::string("s3cr'et") + '\0');
  const std::string script = "IFS= read -r -d '' ZELT_SECRET_TOKEN; export ZELT_SECRET_TOKEN; cd '/srv/o'\\''k' && " + command;
  const std::vector<std::string> ssh_args = {"-o", "BatchMode=yes", "--", "deploy@build-1",
                                             "bash -lc " + base::sh_single_quote(script)};
  EXPECT_EQ(fakes_.arguments("ssh"), ssh_args);
}

}  // namespace
}  // namespace zelt::sandbox
