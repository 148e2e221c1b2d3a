// The settings of an agent that works in an isolated worktree: rooted there, and on the docker
// shell when nobody watches it or the parent asks for it.
#include <gtest/gtest.h>

#include "ai/config/log_lines_testing.hpp"
#include "ai/session/session_reset.hpp"

namespace zelt::session {
namespace {

config::AiConfig docker_switch_parent(config::TerminalBackend backend, bool delegation_docker, config::DodLevel level) {
  config::AiConfig parent;
  parent.project_root = "/home/user/project";
  parent.default_workspace = "/home/user/project";
  parent.authorized_roots = {"/home/user/project", "/home/user/other"};
  parent.task.terminal.backend = backend;
  parent.task.terminal.delegation_docker = delegation_docker;
  parent.task.terminal.docker_image = "";
  parent.task.terminal.docker_sandbox = false;
  parent.task.completion_criteria.level = level;
  return parent;
}

TEST(DockerSwitch, WorktreeSettingsRootAtTheWorktreeAndSwitchTheShellByRule) {
  config::testing::LogLines log;
  using config::DodLevel;
  using config::TerminalBackend;
  const std::filesystem::path worktree = "/home/user/project/.zelt-agent/worktrees/dev";
  const struct {
    const char* name;
    TerminalBackend backend;
    bool delegation_docker;
    DodLevel level;
    bool unattended;
    TerminalBackend expected;
  } cases[] = {
      {"delegated, not asked: the parent's ssh stays", TerminalBackend::Ssh, false, DodLevel::Medium, false,
       TerminalBackend::Ssh},
      {"delegated, asked", TerminalBackend::Local, true, DodLevel::Low, false, TerminalBackend::Docker},
      {"delegated, high completion level", TerminalBackend::Local, false, DodLevel::High, false,
       TerminalBackend::Docker},
      {"unattended from ssh", TerminalBackend::Ssh, false, DodLevel::Off, true, TerminalBackend::Docker},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parent = docker_switch_parent(c.backend, c.delegation_docker, c.level);
    const auto derived =
        c.unattended ? unattended_docker_settings(parent, worktree) : delegated_docker_settings(parent, worktree);
    EXPECT_EQ(derived.project_root, worktree.string());
    EXPECT_EQ(derived.default_workspace, worktree.string());
    EXPECT_EQ(derived.authorized_roots, std::vector<std::string>{worktree.string()});
    EXPECT_EQ(derived.task.terminal.backend, c.expected);
    EXPECT_EQ(derived.task.terminal.delegation_docker, c.expected == TerminalBackend::Docker);
  }
  // An empty image is shown as nothing after "image=".
  EXPECT_EQ(log.count(
                "无人值守 Docker：shell 后端 → docker（image= sandbox=false root=/home/user/project/.zelt-agent/worktrees/dev）"),
            1u);
  EXPECT_EQ(log.count("委派 Docker：shell 后端 → docker（image= sandbox=false root=/home/user/project/.zelt-agent/worktrees/dev "
                      "high_dod=true）"),
            1u);
  // The parent that asks for the switch (the first case, not asking, logs nothing).
  EXPECT_EQ(log.count("委派 Docker：shell 后端 → docker（image= sandbox=false root=/home/user/project/.zelt-agent/worktrees/dev "
                      "high_dod=false）"),
            1u);
}

}  // namespace
}  // namespace zelt::session
