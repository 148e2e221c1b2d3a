// Test helper: a real git repository in a temporary folder, with a HOME of its own whose global
// git configuration names a user other than the agent, so a test sees which configuration a git
// call used. Header-only; tests only (the worktree, conflict-resolution and merge-queue libraries).
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/process.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::testing {

inline constexpr std::string_view kGlobalGitUser = "Global Person";

class GitRepoSandbox {
 public:
  GitRepoSandbox() : home_env_("HOME", (dir_ / "home").string()), system_env_("GIT_CONFIG_NOSYSTEM", "1") {
    std::filesystem::create_directories(home());
    write_file(home() / ".gitconfig",
               std::string("[user]\n\tname = ") + std::string(kGlobalGitUser) +
                   "\n\temail = person@example.org\n[init]\n\tdefaultBranch = main\n");
    std::filesystem::create_directories(root());
    git({"init", "-q"});
    write_file(root() / "README.md", "hello\n");
    commit_all("initial");
  }

  const std::filesystem::path& base() const { return dir_.path(); }
  std::filesystem::path home() const { return dir_ / "home"; }
  std::filesystem::path root() const { return dir_ / "project"; }

  // git in `folder` (the project by default) as the user would run it; its trimmed standard
  // output, and a test failure when it does not succeed.
  std::string git_in(const std::filesystem::path& folder, std::initializer_list<std::string_view> args,
                     bool must_succeed = true) const {
    base::ProcessCommand command = base::hidden_command("git");
    command.current_dir(folder);
    for (const auto a : args) command.arg(std::string(a));
    auto run = base::run_captured(std::move(command));
    if (!run) {
      ADD_FAILURE() << run.error().message;
      return {};
    }
    if (must_succeed && !run->status.success()) ADD_FAILURE() << "git failed: " << run->err << run->out;
    std::string out = run->out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }
  std::string git(std::initializer_list<std::string_view> args, bool must_succeed = true) const {
    return git_in(root(), args, must_succeed);
  }

  void commit_all(std::string_view message, const std::filesystem::path& folder = {}) const {
    const auto at = folder.empty() ? root() : folder;
    // The worktrees folder lies inside the project; the user's own commits leave it out.
    git_in(at, {"add", "-A", "--", ".", ":(exclude).zelt-agent"});
    git_in(at, {"commit", "-q", "-m", message});
  }

 private:
  ScopedTempDir dir_;
  ScopedEnv home_env_;
  ScopedEnv system_env_;
};

}  // namespace zelt::testing
