#include "ai/worktree/isolated_worktree.hpp"

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ai/worktree/worktree_testing.hpp"
#include "base/testing/temporary_data_dir.hpp"
#include "base/text_truncate.hpp"
#include "task-governor/workspace_writers.hpp"

namespace zelt::worktree {
namespace {

namespace fs = std::filesystem;
using testing::GitRepoSandbox;
using testing::read_file;
using testing::write_file;

TEST(WorktreeNames, KeysPrefixesAndSlugs) {
  const struct {
    std::optional<std::string> prefix;
    const char* key;
    const char* composed;
  } cases[] = {
      {std::nullopt, "developer", "developer"},
      {std::string("   "), "developer", "developer"},
      {std::string(" qa "), "developer", "qa__developer"},
      {std::string(""), "scheduled-7", "scheduled-7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(worktree_branch_name(c.prefix, c.key), c.composed);
  }
  // Keys that differ only outside letters, digits and '-' share one folder and one branch.
  EXPECT_EQ(worktree_branch("a/b"), "zelt-agent/delegation-a_b");
  EXPECT_EQ(worktree_branch("a b"), worktree_branch("a/b"));
  EXPECT_EQ(worktree_path("/p", "a_b"), fs::path("/p/.zelt-agent/worktrees/a_b"));
}

class IsolatedWorktreeTest : public ::testing::Test {
 protected:
  GitRepoSandbox repo;
  fs::path folder_of(std::string_view key) { return *create_isolated_worktree(repo.root(), key); }
};

TEST_F(IsolatedWorktreeTest, CreatesReusesAndRefuses) {
  const auto made = create_isolated_worktree(repo.root(), "a/b");
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(*made, worktree_path(repo.root(), "a_b"));
  EXPECT_TRUE(fs::is_regular_file(*made / ".git"));
  EXPECT_EQ(repo.git_in(*made, {"rev-parse", "--abbrev-ref", "HEAD"}), "zelt-agent/delegation-a_b");
  // The same slug again: the live worktree is reused as it is, without git (the main checkout's
  // repository is moved away meanwhile, so any git command would fail).
  write_file(*made / "work.txt", "in progress\n");
  fs::rename(repo.root() / ".git", repo.base() / "moved-git");
  EXPECT_EQ(create_isolated_worktree(repo.root(), "a b"), made);
  fs::rename(repo.base() / "moved-git", repo.root() / ".git");
  EXPECT_EQ(read_file(*made / "work.txt"), "in progress\n");
  // No worktree for an empty slug, a folder that is not a checkout, a missing root, or when git
  // fails (a folder of that name that is in the way); each refusal says why.
  using Cause = WorktreeRefusal::Cause;
  EXPECT_EQ(create_isolated_worktree(repo.root(), "").error().cause, Cause::EmptyName);
  EXPECT_FALSE(fs::exists(repo.root() / ".zelt-agent" / "worktrees" / ".git"));
  const fs::path plain = repo.base() / "plain";
  fs::create_directories(plain);
  EXPECT_EQ(create_isolated_worktree(plain, "dev").error().cause, Cause::NotGitCheckout);
  EXPECT_EQ(create_isolated_worktree(repo.base() / "missing", "dev").error().cause, Cause::NoFolder);
  write_file(worktree_path(repo.root(), "blocked") / "left.txt", "x\n");
  const auto blocked = create_isolated_worktree(repo.root(), "blocked");
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().cause, Cause::GitFailed);
  EXPECT_NE(blocked.error().detail.find("already exists"), std::string::npos) << blocked.error().detail;
}

TEST_F(IsolatedWorktreeTest, MergeOfAnUnchangedWorktreeCleansUp) {
  const fs::path folder = folder_of("developer");
  EXPECT_FALSE(worktree_has_changes(repo.root(), "developer"));
  const auto outcome = merge_back_worktree(repo.root(), "developer", true);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->merged);
  EXPECT_EQ(outcome->message, "委派分支 `zelt-agent/delegation-developer` 无新提交，已清理 worktree。");
  EXPECT_FALSE(outcome->worktree.has_value());
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(repo.git({"branch", "--list", "zelt-agent/*"}), "");
}

TEST_F(IsolatedWorktreeTest, MergeBringsCommittedWorkIntoTheMainCheckout) {
  const fs::path folder = folder_of("qa__dev");
  write_file(folder / "notes.md", "# notes\n");
  EXPECT_TRUE(worktree_has_changes(repo.root(), "qa__dev"));
  const auto outcome = merge_back_worktree(repo.root(), "qa__dev", true);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->merged) << outcome->message;
  EXPECT_EQ(outcome->message, "已将委派分支 `zelt-agent/delegation-qa__dev` 合并到主工作区。变更文件：notes.md。");
  EXPECT_EQ(outcome->changed_files, std::vector<std::string>{"notes.md"});
  EXPECT_EQ(read_file(repo.root() / "notes.md"), "# notes\n");
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s|%an"}), "zelt-agent: 委派 qa__dev 工作区变更|zelt-agent");
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
}

// The agent's change log of the worktree is kept out of the commit and the merge; the main
// checkout's log gains the lines the worktree's log gained, whether the project's history tracks
// the log (then the worktree started with its committed copy) or not (the main log is untracked,
// and a committed copy in the branch would have blocked the merge).
TEST_F(IsolatedWorktreeTest, TheChangeLogStaysOutOfTheMergeAndTheMainLogRecordsItsLines) {
  const std::string mine = "{\"path\":\"README.md\",\"tool\":\"write_file\"}\n";
  const std::string theirs = "{\"path\":\"notes.md\",\"tool\":\"write_file\"}\n";
  for (const bool tracked : {false, true}) {
    SCOPED_TRACE(tracked ? "tracked" : "untracked");
    const fs::path main_log = repo.root() / ".zelt-agent" / "changes.jsonl";
    write_file(main_log, mine);
    if (tracked) {
      repo.git({"add", "-f", ".zelt-agent/changes.jsonl"});
      repo.git({"commit", "-q", "-m", "track the change log"});
    }
    const std::string key = tracked ? "dev-tracked" : "dev";
    const fs::path folder = folder_of(key);
    write_file(folder / (key + ".md"), "# notes\n");
    // The worktree's log: its checked-out copy (when tracked) and the sub-agent's line.
    write_file(folder / ".zelt-agent" / "changes.jsonl", (tracked ? mine : std::string()) + theirs);
    const auto outcome = merge_back_worktree(repo.root(), key, true);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->merged) << outcome->message;
    EXPECT_EQ(outcome->changed_files, std::vector<std::string>{key + ".md"});
    EXPECT_EQ(repo.git({"show", "--name-only", "--format=", "HEAD"}), key + ".md");
    EXPECT_EQ(read_file(main_log), mine + theirs);
    write_file(main_log, mine);
  }
}

TEST_F(IsolatedWorktreeTest, FailedWorkIsKeptUncommitted) {
  const fs::path folder = folder_of("dev");
  write_file(folder / "half.txt", "half\n");
  const auto outcome = merge_back_worktree(repo.root(), "dev", false);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(outcome->merged);
  EXPECT_EQ(outcome->message, "委派失败，隔离工作区保留在 `" + folder.string() +
                                  "`（分支 `zelt-agent/delegation-dev`），未合并。");
  EXPECT_EQ(outcome->worktree, folder);
  EXPECT_EQ(repo.git_in(folder, {"status", "--porcelain"}), "?? half.txt");
  EXPECT_FALSE(fs::exists(repo.root() / "half.txt"));
}

TEST_F(IsolatedWorktreeTest, ConflictIsAbortedWithItsFilesAndTheMainCheckoutClean) {
  const fs::path folder = folder_of("dev");
  write_file(folder / "README.md", "from the worktree\n");
  write_file(repo.root() / "README.md", "from the user\n");
  repo.commit_all("user edit");
  const auto outcome = merge_back_worktree(repo.root(), "dev", true);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(outcome->merged);
  EXPECT_EQ(outcome->conflicts, std::vector<std::string>{"README.md"});
  EXPECT_EQ(outcome->message, "合并冲突，已中止。冲突文件：README.md。worktree 保留在 `" + folder.string() +
                                  "`（分支 `zelt-agent/delegation-dev`）。");
  // No merge left in progress and nothing changed in the user's files.
  EXPECT_EQ(repo.git({"status", "--porcelain", "--untracked-files=no"}), "");
  EXPECT_FALSE(fs::exists(repo.root() / ".git" / "MERGE_HEAD"));
  EXPECT_EQ(read_file(repo.root() / "README.md"), "from the user\n");
  EXPECT_TRUE(fs::exists(folder));
}

TEST_F(IsolatedWorktreeTest, AnUntrackedFileThatBlocksTheMergeIsGitsError) {
  const fs::path folder = folder_of("dev");
  write_file(folder / "new.txt", "branch\n");
  write_file(repo.root() / "new.txt", "user's own\n");
  const auto outcome = merge_back_worktree(repo.root(), "dev", true);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(outcome->merged);
  EXPECT_TRUE(outcome->conflicts.empty());
  EXPECT_TRUE(outcome->message.starts_with("合并委派分支 `zelt-agent/delegation-dev` 失败：")) << outcome->message;
  EXPECT_NE(outcome->message.find("untracked working tree files would be overwritten"), std::string::npos);
  EXPECT_TRUE(outcome->message.ends_with("。worktree 已保留在 `" + folder.string() + "`。"));
  EXPECT_EQ(read_file(repo.root() / "new.txt"), "user's own\n");
}

TEST_F(IsolatedWorktreeTest, PreviewCutsAtTheMaximum) {
  const fs::path folder = folder_of("dev");
  write_file(folder / "née.txt", "é\n");
  const auto full = preview_worktree_diff(repo.root(), "dev", 1'000'000);
  ASSERT_TRUE(full.has_value()) << full.error();
  EXPECT_NE(full->find("== worktree 未提交变更 =="), std::string::npos);
  const std::size_t length = base::count_chars(*full);
  EXPECT_EQ(preview_worktree_diff(repo.root(), "dev", length), *full);
  const auto cut = preview_worktree_diff(repo.root(), "dev", length - 1);
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(*cut, std::string(base::prefix_chars(*full, length - 1)) + "\n…（diff 已截断）");
}

TEST_F(IsolatedWorktreeTest, PreviewSectionsAndItsRefusals) {
  EXPECT_EQ(preview_worktree_diff(repo.root(), "dev", 100).error(), "没有找到委派 worktree `dev`（可能已合并并清理）");
  EXPECT_EQ(preview_worktree_diff(repo.base(), "dev", 100).error(), "当前工作目录不是 git 仓库根，无法预览 worktree");
  const fs::path folder = folder_of("dev");
  EXPECT_EQ(*preview_worktree_diff(repo.root(), "dev", 1000), "worktree 没有未合并/未提交变更");
  write_file(folder / "README.md", "changed\n");
  repo.commit_all("branch change", folder);
  write_file(folder / "fresh.txt", "fresh text\n");
  // A link to a file outside the worktree is listed but never read.
  write_file(repo.base() / "secret.txt", "outside secret\n");
  fs::create_symlink(repo.base() / "secret.txt", folder / "link.txt");
  const auto text = *preview_worktree_diff(repo.root(), "dev", 100000);
  EXPECT_TRUE(text.starts_with("== 分支提交 (HEAD...zelt-agent/delegation-dev) ==\nREADME.md | 2 +-")) << text;
  EXPECT_NE(text.find("\n\n== 分支补丁 ==\ndiff --git a/README.md b/README.md"), std::string::npos);
  EXPECT_NE(text.find("== 新增文件 fresh.txt ==\nfresh text"), std::string::npos);
  EXPECT_EQ(text.find("outside secret"), std::string::npos);
  EXPECT_EQ(text.find("== 新增文件 link.txt"), std::string::npos);
}

TEST_F(IsolatedWorktreeTest, StatusListsRenamesByTheirNewNameAndConflictCandidates) {
  write_file(repo.root() / "old.txt", "o\n");
  write_file(repo.root() / "shared.txt", "s\n");
  repo.commit_all("files");
  const fs::path folder = folder_of("dev");
  write_file(folder / "shared.txt", "branch\n");
  repo.commit_all("branch", folder);
  repo.git_in(folder, {"mv", "old.txt", "renamed.txt"});
  write_file(repo.root() / "shared.txt", "main\n");
  repo.commit_all("main");
  const auto status = worktree_conflicts(repo.root(), "dev");
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->dirty_files, std::vector<std::string>{"renamed.txt"});
  EXPECT_EQ(status->conflict_candidates, std::vector<std::string>{"shared.txt"});
  EXPECT_EQ(status->branch, "zelt-agent/delegation-dev");
  EXPECT_TRUE(status->writers.empty());
  EXPECT_FALSE(worktree_conflicts(repo.root(), "other").has_value());
}

TEST_F(IsolatedWorktreeTest, ABackgroundWriterBlocksMergeAndCleanup) {
  const fs::path folder = folder_of("dev");
  write_file(folder / "x.txt", "x\n");
  const auto writer = governor::register_workspace_writer(folder / "sub", "bg shell");
  const auto outcome = merge_back_worktree(repo.root(), "dev", true);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(outcome->merged);
  EXPECT_TRUE(outcome->message.starts_with("隔离工作区仍有后台进程在写（bg shell（已运行 ")) << outcome->message;
  cleanup_worktree(repo.root(), "dev");
  EXPECT_TRUE(fs::exists(folder));
  EXPECT_NE(repo.git({"branch", "--list", "zelt-agent/delegation-dev"}), "");
  governor::unregister_workspace_writer(writer);
  cleanup_worktree(repo.root(), "dev");
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(repo.git({"branch", "--list", "zelt-agent/delegation-dev"}), "");
}

// Delegations of several agents at once on one project, each in a thread of its own making and
// removing its worktree again and again: git keeps its list of worktrees in files that it writes
// and deletes one by one, and a git command that lists the worktrees while another adds or
// removes one dies ("failed to read .git/worktrees/<id>/commondir"). Every creation succeeds and
// every removal takes effect.
TEST_F(IsolatedWorktreeTest, CreationsAndRemovalsOnOneProjectAtOnceAllTakeEffect) {
  constexpr int kAgents = 16;
  constexpr int kRounds = 16;
  std::mutex mu;
  std::vector<std::string> failures;  // guarded by mu
  std::vector<std::thread> agents;
  for (int a = 0; a < kAgents; ++a)
    agents.emplace_back([&, a] {
      const std::string key = "team" + std::to_string(a) + "__developer";
      for (int round = 0; round < kRounds; ++round) {
        const auto made = create_isolated_worktree(repo.root(), key);
        if (made) cleanup_worktree(repo.root(), key);
        std::error_code ec;
        const std::lock_guard lock(mu);
        if (!made)
          failures.push_back(key + " not made: " + made.error().detail);
        else if (fs::exists(*made, ec))
          failures.push_back(key + " not removed");
      }
    });
  for (auto& agent : agents) agent.join();
  EXPECT_EQ(failures, std::vector<std::string>{});
  EXPECT_EQ(repo.git({"worktree", "list", "--porcelain"}).find(".zelt-agent"), std::string::npos);
  EXPECT_EQ(repo.git({"branch", "--list", "zelt-agent/*"}), "");
}

}  // namespace
}  // namespace zelt::worktree
