#include "ai/worktree/git_runner.hpp"

#include <gtest/gtest.h>

#include "ai/worktree/worktree_testing.hpp"

namespace zelt::worktree {
namespace {

using testing::GitRepoSandbox;
using testing::write_file;

TEST(GitRunner, ResultsTakeTheRightStreamTrimmed) {
  GitRepoSandbox repo;
  // A repository alias runs a shell command of the test's own, so each stream can be chosen.
  repo.git({"config", "alias.quiet", "!true"});
  repo.git({"config", "alias.outfail", "!echo '  only stdout  '; exit 3"});
  repo.git({"config", "alias.bothfail", "!echo out; echo '  err  ' >&2; exit 1"});
  repo.git({"config", "alias.errok", "!echo '  progress  ' >&2"});
  const struct {
    const char* alias;
    bool ok;
    const char* text;
  } cases[] = {
      {"quiet", true, ""},
      {"outfail", false, "only stdout"},
      {"bothfail", false, "err"},
      {"errok", true, ""},  // run_git gives standard output only on success
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alias);
    const auto result = run_git(repo.root(), {c.alias});
    ASSERT_EQ(result.has_value(), c.ok);
    EXPECT_EQ(c.ok ? *result : result.error(), c.text);
  }
}

TEST(GitRunner, HooksAndTheGlobalIdentityDoNotApply) {
  GitRepoSandbox repo;
  // A hook that would refuse every commit, and a global user the agent must not use.
  write_file(repo.root() / ".git" / "hooks" / "pre-commit", "#!/bin/sh\necho hooked > hook-ran\nexit 1\n");
  std::filesystem::permissions(repo.root() / ".git" / "hooks" / "pre-commit", std::filesystem::perms::owner_all);
  write_file(repo.root() / "a.txt", "a\n");
  const auto committed = commit_worktree_changes(repo.root(), "dev");
  ASSERT_TRUE(committed.has_value()) << committed.error();
  EXPECT_TRUE(*committed);
  EXPECT_FALSE(std::filesystem::exists(repo.root() / "hook-ran"));
  EXPECT_EQ(repo.git({"log", "-1", "--format=%an <%ae>|%cn|%s"}),
            "zelt-agent <" + std::string(kGitIdentityEmail) + ">|zelt-agent|zelt-agent: 委派 dev 工作区变更");
  // The global configuration is hidden from run_git: its user name is not seen.
  const auto name = run_git(repo.root(), {"config", "user.name"});
  EXPECT_FALSE(name.has_value());
}

TEST(GitRunner, CommitOfACleanCheckoutMakesNoCommit) {
  GitRepoSandbox repo;
  const std::string head = repo.git({"rev-parse", "HEAD"});
  const auto committed = commit_worktree_changes(repo.root(), "dev");
  ASSERT_TRUE(committed.has_value());
  EXPECT_FALSE(*committed);
  EXPECT_EQ(repo.git({"rev-parse", "HEAD"}), head);
}

TEST(GitRunner, RebaseContinueUsesTheUserConfigurationButNoHooks) {
  GitRepoSandbox repo;
  // Two branches that change one line differently.
  write_file(repo.root() / "f.txt", "base\n");
  repo.commit_all("base");
  repo.git({"checkout", "-q", "-b", "side"});
  write_file(repo.root() / "f.txt", "side\n");
  repo.commit_all("side");
  repo.git({"checkout", "-q", "main"});
  write_file(repo.root() / "f.txt", "main\n");
  repo.commit_all("main");
  repo.git({"checkout", "-q", "side"});
  repo.git({"rebase", "main"}, false);
  EXPECT_EQ(unmerged_files(repo.root()), std::vector<std::string>{"f.txt"});
  write_file(repo.root() / ".git" / "hooks" / "pre-commit", "#!/bin/sh\necho hooked > hook-ran\nexit 1\n");
  std::filesystem::permissions(repo.root() / ".git" / "hooks" / "pre-commit", std::filesystem::perms::owner_all);
  write_file(repo.root() / "f.txt", "resolved\n");
  repo.git({"add", "f.txt"});
  const auto continued = rebase_continue(repo.root());
  ASSERT_TRUE(continued.has_value()) << continued.error();
  EXPECT_NE(continued->find("side"), std::string::npos) << *continued;
  EXPECT_FALSE(std::filesystem::exists(repo.root() / "hook-ran"));
  EXPECT_EQ(repo.git({"log", "-1", "--format=%cn"}), testing::kGlobalGitUser);
  EXPECT_TRUE(unmerged_files(repo.root()).empty());
}

TEST(GitRunner, MissingGitAndCheckoutTests) {
  testing::ScopedTempDir dir;
  // git cannot start in a folder that does not exist.
  const auto result = run_git(dir / "missing", {"status"});
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("无法执行 git：")) << result.error();
  EXPECT_TRUE(unmerged_files(dir / "missing").empty());
  EXPECT_FALSE(rebase_continue(dir / "missing").error().starts_with("无法执行 git："));
  EXPECT_FALSE(is_git_checkout(dir.path()));
  write_file(dir / ".git", "gitdir: elsewhere\n");
  EXPECT_TRUE(is_git_checkout(dir.path()));
}

TEST(GitRunner, LineListTrimsAndDropsBlankLines) {
  EXPECT_EQ(git_line_list("  a.txt \n\n\tb/c.txt\r\n  \n"), (std::vector<std::string>{"a.txt", "b/c.txt"}));
  EXPECT_TRUE(git_line_list("").empty());
}

}  // namespace
}  // namespace zelt::worktree
