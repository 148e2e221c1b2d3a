#include "ai/worktree/worktree_rebase.hpp"

#include <gtest/gtest.h>

#include "ai/worktree/git_runner.hpp"
#include "ai/worktree/isolated_worktree.hpp"
#include "ai/worktree/worktree_testing.hpp"

namespace zelt::worktree {
namespace {

namespace fs = std::filesystem;
using config::MergeConflictResolverMode;
using testing::GitRepoSandbox;
using testing::read_file;
using testing::write_file;

class WorktreeRebaseTest : public ::testing::Test {
 protected:
  WorktreeRebaseTest() {
    write_file(repo.root() / "notes.md", "start\n");
    write_file(repo.root() / "main.rs", "fn a() {}\n");
    repo.commit_all("files");
    folder = *create_isolated_worktree(repo.root(), "dev");
  }
  RebaseOutcome rebase(MergeConflictResolverMode mode) {
    return rebase_onto_main_head(repo.root(), "dev", mode, config, {}, {});
  }
  // One commit on the branch and one on the main line, both rewriting `file`'s only line.
  void diverge(const char* file, const char* branch_text, const char* main_text) {
    write_file(folder / file, branch_text);
    repo.commit_all("branch", folder);
    write_file(repo.root() / file, main_text);
    repo.commit_all("main");
  }
  std::string branch_head() { return repo.git_in(folder, {"rev-parse", "HEAD"}); }
  GitRepoSandbox repo;
  fs::path folder;
  config::AiConfig config;
};

TEST_F(WorktreeRebaseTest, ABranchOnTheMainHeadAndADirtyWorktree) {
  write_file(folder / "fresh.txt", "pending\n");
  const auto outcome = rebase(MergeConflictResolverMode::Off);
  EXPECT_TRUE(outcome.rebased) << outcome.message;
  // git's own words; the pending file was committed first.
  EXPECT_NE(outcome.message.find("up to date"), std::string::npos) << outcome.message;
  EXPECT_EQ(repo.git_in(folder, {"status", "--porcelain"}), "");
  EXPECT_EQ(repo.git_in(folder, {"log", "-1", "--format=%s"}), "zelt-agent: 委派 dev 工作区变更");
}

TEST_F(WorktreeRebaseTest, AConflictInOffModeIsAborted) {
  diverge("notes.md", "branch\n", "main\n");
  const std::string before = branch_head();
  const auto outcome = rebase(MergeConflictResolverMode::Off);
  EXPECT_FALSE(outcome.rebased);
  EXPECT_EQ(outcome.conflicts, std::vector<std::string>{"notes.md"});
  EXPECT_TRUE(outcome.message.starts_with("rebase 冲突已中止。冲突文件：notes.md。原因：")) << outcome.message;
  EXPECT_EQ(branch_head(), before);
  EXPECT_FALSE(fs::exists(repo.git_in(folder, {"rev-parse", "--absolute-git-dir"}) + "/rebase-merge"));
}

TEST_F(WorktreeRebaseTest, AConflictResolvedByRuleLeavesALinearHistoryOnTheMainHead) {
  diverge("notes.md", "branch\n", "main\n");
  const std::string main_head = repo.git({"rev-parse", "HEAD"});
  const auto outcome = rebase(MergeConflictResolverMode::Ast);
  ASSERT_TRUE(outcome.rebased) << outcome.message;
  EXPECT_TRUE(outcome.message.starts_with("rebase 冲突已由 Ast 自动解开并 continue（" + main_head + "）。resolved notes.md; round1: continue ("))
      << outcome.message;
  EXPECT_EQ(repo.git_in(folder, {"rev-parse", "HEAD~1"}), main_head);
  EXPECT_EQ(read_file(folder / "notes.md"), "main\n\n<!-- merge-resolve: kept both sides (ast) -->\n\nbranch\n");
  EXPECT_EQ(repo.git_in(folder, {"rev-list", "--merges", "--count", "HEAD"}), "0");
}

TEST_F(WorktreeRebaseTest, ARefusedResolutionAbortsWithTheFilesNamed) {
  diverge("main.rs", "fn b() {}\n", "fn c() {}\n");
  const std::string before = branch_head();
  const auto outcome = rebase(MergeConflictResolverMode::Ast);
  EXPECT_FALSE(outcome.rebased);
  EXPECT_EQ(outcome.conflicts, std::vector<std::string>{"main.rs"});
  EXPECT_TRUE(outcome.message.starts_with(
      "rebase 冲突自动解失败（Ast）：AST 无法安全自动合并 `main.rs`（两侧均非空且非散文/数据类）；已 abort。原始："))
      << outcome.message;
  EXPECT_EQ(branch_head(), before);
}

// The branch deletes a line the main line changed; the rule keeps the main line's text, so the
// branch's commit becomes empty: git drops it and finishes, and nothing is left mid-rebase.
TEST_F(WorktreeRebaseTest, AResolutionThatEmptiesACommitEndsWithNoRebaseLeftInProgress) {
  write_file(repo.root() / "lines.rs", "a\nb\nc\n");
  repo.commit_all("lines");
  const auto fresh = rebase(MergeConflictResolverMode::Off);
  ASSERT_TRUE(fresh.rebased) << fresh.message;
  diverge("lines.rs", "a\nc\n", "a\nB\nc\n");
  const auto outcome = rebase(MergeConflictResolverMode::Ast);
  ASSERT_TRUE(outcome.rebased) << outcome.message;
  EXPECT_EQ(branch_head(), repo.git({"rev-parse", "HEAD"}));
  EXPECT_FALSE(fs::exists(repo.git_in(folder, {"rev-parse", "--absolute-git-dir"}) + "/rebase-merge"));
  EXPECT_EQ(read_file(folder / "lines.rs"), "a\nB\nc\n");
}

// Each branch commit rewrites the line the previous resolution kept, so every commit stops
// again: n commits take n passes.
TEST_F(WorktreeRebaseTest, TwelvePassesAtMost) {
  for (const int commits : {12, 13}) {
    SCOPED_TRACE(commits);
    GitRepoSandbox fresh;
    write_file(fresh.root() / "notes.md", "start\n");
    fresh.commit_all("files");
    const fs::path tree = *create_isolated_worktree(fresh.root(), "dev");
    for (int i = 1; i <= commits; ++i) {
      write_file(tree / "notes.md", "branch " + std::to_string(i) + "\n");
      fresh.commit_all("b", tree);
    }
    write_file(fresh.root() / "notes.md", "main\n");
    fresh.commit_all("main");
    const auto outcome = rebase_onto_main_head(fresh.root(), "dev", MergeConflictResolverMode::Ast, config, {}, {});
    if (commits == 12) {
      EXPECT_TRUE(outcome.rebased) << outcome.message;
      EXPECT_NE(outcome.message.find("round12: continue ("), std::string::npos) << outcome.message;
    } else {
      EXPECT_FALSE(outcome.rebased);
      EXPECT_NE(outcome.message.find("超过 12 轮仍未完成 rebase："), std::string::npos) << outcome.message;
    }
  }
}

TEST(SyntaxOnlyConflict, ContractsAndGuardedPaths) {
  using L = std::vector<std::string>;
  const struct {
    const char* name;
    L files, produces, consumes, guarded, other_produces, other_consumes;
    bool syntax_only;
  } cases[] = {
      {"no conflicts", {}, {"a"}, {}, {}, {}, {}, true},
      {"no conflicts, contracts meet", {}, {"a"}, {}, {}, {"A"}, {}, false},
      {"an item without contracts", {"x.rs"}, {}, {}, {}, {"a"}, {"b"}, true},
      {"a produced name nobody mentions", {"x.rs"}, {"mine"}, {}, {}, {"a"}, {"b"}, false},
      {"produces meets produces", {}, {" Api "}, {}, {}, {"api"}, {}, false},
      {"produces meets consumes", {}, {"API"}, {}, {}, {}, {"api"}, false},
      {"consumes meets produces", {}, {}, {"Db"}, {}, {"dB"}, {}, false},
      {"consumes meets consumes", {}, {}, {"db"}, {}, {}, {" DB"}, false},
      {"blank names do not meet", {}, {" "}, {}, {}, {""}, {}, true},
      {"guarded path equal", {"src\\api.rs"}, {}, {}, {"src/api.rs/"}, {}, {}, false},
      {"guarded path above", {"src/api/x.rs"}, {}, {}, {"src/api"}, {}, {}, false},
      {"guarded path below", {"src"}, {}, {}, {"src/api"}, {}, {}, false},
      {"guarded path beside", {"src/apix.rs"}, {}, {}, {"src/api"}, {}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_syntax_only_conflict(c.files, c.produces, c.consumes, c.guarded, c.other_produces, c.other_consumes),
              c.syntax_only);
  }
}

}  // namespace
}  // namespace zelt::worktree
