// Proposal worktrees, CI evidence and merge records in a real git repository.
#include "ai/evolution/proposal_worktree.hpp"

#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/evolution/code_proposals.hpp"
#include "ai/evolution/error_text_testing.hpp"
#include "ai/evolution/proposal_repo_testing.hpp"
#include "ai/self_evolution/evolution_store.hpp"
#include "base/record/record.hpp"
#include "base/testing/file_text.hpp"

namespace zelt::evolution {
namespace {

namespace fs = std::filesystem;
using self_evolution::Proposal;
using testing::context_patch;
using testing::error_of;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class ProposalWorktree : public testing::ProposalRepoFixture {
 protected:
  std::string propose(const std::string& patch = context_patch()) {
    return testing::proposal_id_in(*propose_code("t", "", patch, "ai"));
  }
  fs::path worktree_of(const std::string& id) const { return project_ / ".zelt-agent" / "p2-worktrees" / id; }
  // The repository has no worktree but its own checkout and no proposal branch.
  void expect_nothing_left(const std::string& id) {
    EXPECT_EQ(git({"worktree", "list", "--porcelain"}).find("p2-worktrees"), std::string::npos);
    EXPECT_EQ(git({"branch", "--list", "p2/" + id}), "");
    EXPECT_FALSE(fs::exists(worktree_of(id)));
  }
};

TEST_F(ProposalWorktree, MakesTheWorktreeOnItsBranchWithThePatchApplied) {
  const std::string id = propose();
  const std::string answer = *create_proposal_worktree(id);
  const fs::path worktree = worktree_of(id);
  EXPECT_THAT(answer, StartsWith("已创建候选工作树 " + worktree.string() + "（分支 p2/" + id +
                                 "）。补丁已应用但**未编译、未执行**；请在沙箱里运行"));
  EXPECT_THAT(answer, HasSubstr("scripts/check-evals.sh"));
  EXPECT_THAT(answer, ::testing::EndsWith("再用 record_ci 记录结果。"));
  EXPECT_EQ(zelt::testing::read_file(worktree / testing::kContextFile), "recent turns\nkeep 6\nsummary last\n");
  EXPECT_EQ(zelt::testing::read_file(project_ / testing::kContextFile), "recent turns\nkeep 4\nsummary last\n");
  EXPECT_EQ(run_git(worktree, {"rev-parse", "--abbrev-ref", "HEAD"}).value_or(""), "p2/" + id);
  EXPECT_EQ(git({"rev-parse", "HEAD"}), head_);
  const Proposal p = *load_proposal(id);
  EXPECT_EQ(p.worktree, worktree.string());
  EXPECT_EQ(p.branch, "p2/" + id);
  EXPECT_EQ(p.status, "worktree_ready");
}

TEST_F(ProposalWorktree, AnExistingWorktreeAnswersWithoutGit) {
  const std::string id = propose();
  Proposal p = *load_proposal(id);
  p.worktree = "/nowhere/wt";
  p.base_commit.reset();
  ASSERT_TRUE(save_proposal(p));
  // Without a project root any git step would fail: the answer comes first.
  config_.project_root.reset();
  save();
  EXPECT_EQ(*create_proposal_worktree(id), "候选工作树已存在：/nowhere/wt");
}

TEST_F(ProposalWorktree, FailuresAfterTheAddLeaveNeitherWorktreeNorBranch) {
  // Edited on disk after it was proposed.
  const std::string edited = propose();
  zelt::testing::write_file(self_evolution::self_evolution_dir() / "proposals" / (edited + ".patch"),
                            context_patch("keep 9"));
  EXPECT_EQ(error_of(create_proposal_worktree(edited)), "补丁文件与提案记录的哈希不一致；拒绝应用");
  expect_nothing_left(edited);
  EXPECT_EQ(load_proposal(edited)->status, "proposed");

  // Its context is not what the base commit holds.
  const std::string stale = propose(context_patch("keep 6").replace(context_patch().find("keep 4"), 6, "keep 5"));
  const std::string error = error_of(create_proposal_worktree(stale));
  EXPECT_THAT(error, StartsWith("在候选工作树应用补丁失败: git apply --check "));
  EXPECT_THAT(error, HasSubstr("patch does not apply"));
  expect_nothing_left(stale);
  EXPECT_EQ(load_proposal(stale)->worktree, std::nullopt);
}

TEST_F(ProposalWorktree, RefusalsBeforeTheAdd) {
  const std::string id = propose();
  Proposal p = *load_proposal(id);
  p.base_commit.reset();
  ASSERT_TRUE(save_proposal(p));
  EXPECT_EQ(error_of(create_proposal_worktree(id)), "提案缺少 base commit，无法创建候选工作树");

  p.base_commit = head_;
  ASSERT_TRUE(save_proposal(p));
  fs::create_directories(worktree_of(id));
  EXPECT_EQ(error_of(create_proposal_worktree(id)), "候选工作树路径已存在: " + worktree_of(id).string());
  fs::remove(worktree_of(id));

  config_.project_root = (project_ / "gone").string();
  save();
  EXPECT_EQ(error_of(create_proposal_worktree(id)), "项目根不存在: " + (project_ / "gone").string());
  config_.project_root.reset();
  save();
  EXPECT_EQ(error_of(create_proposal_worktree(id)), "未设置项目根，无法创建候选工作树/校验提交");
  EXPECT_EQ(error_of(create_proposal_worktree("a/b")), "非法 proposal id: a/b");
}

TEST_F(ProposalWorktree, PathsFromAnEditedRecordStayInTheWorktreeFolder) {
  // A record whose own id is no plain name makes no folder or branch from it.
  const std::string id = propose();
  Proposal p = *load_proposal(id);
  p.id = "../../escape";
  zelt::testing::write_file(self_evolution::self_evolution_dir() / "proposals" / (id + ".json"),
                            record::to_text_pretty(p));
  EXPECT_EQ(error_of(create_proposal_worktree(id)), "非法 proposal id: ../../escape");
  EXPECT_EQ(git({"branch", "--list", "p2/*"}), "");

  // A recorded worktree outside the candidate folder is not removed.
  const std::string other = propose(context_patch("keep 7"));
  ASSERT_TRUE(create_proposal_worktree(other));
  const fs::path elsewhere = project_ / "elsewhere";
  git({"worktree", "add", "-q", "--detach", elsewhere.string(), head_});
  p = *load_proposal(other);
  const fs::path folder = project_ / ".zelt-agent" / "p2-worktrees";
  for (const fs::path& recorded : {elsewhere, folder, folder / ".." / "x"}) {
    SCOPED_TRACE(recorded.string());
    p.worktree = recorded.string();
    ASSERT_TRUE(save_proposal(p));
    EXPECT_EQ(error_of(remove_proposal_worktree(other)),
              "候选工作树不在 " + folder.string() + " 内: " + recorded.string());
  }
  EXPECT_TRUE(fs::exists(elsewhere / testing::kContextFile));
  EXPECT_TRUE(fs::exists(worktree_of(other) / testing::kContextFile));
}

TEST_F(ProposalWorktree, RemoveKeepsTheBranchSoANewCreateFailsAtTheAdd) {
  const std::string id = propose();
  ASSERT_TRUE(create_proposal_worktree(id));
  EXPECT_EQ(*remove_proposal_worktree(id), "已移除候选工作树 " + worktree_of(id).string() + "（分支保留供检查）");
  EXPECT_FALSE(fs::exists(worktree_of(id)));
  EXPECT_EQ(git({"branch", "--list", "p2/" + id}), "p2/" + id);
  const Proposal p = *load_proposal(id);
  EXPECT_EQ(p.worktree, std::nullopt);
  EXPECT_EQ(p.branch, "p2/" + id);
  EXPECT_EQ(p.status, "worktree_ready");
  EXPECT_EQ(*remove_proposal_worktree(id), "该提案没有候选工作树");

  const std::string again = error_of(create_proposal_worktree(id));
  EXPECT_THAT(again, StartsWith("git -c core.hooksPath=/dev/null worktree add -b p2/" + id + " "));
  EXPECT_THAT(again, HasSubstr("already exists"));
}

TEST_F(ProposalWorktree, CiEvidenceIsRecordedNeverRun) {
  const std::string id = propose();
  EXPECT_EQ(error_of(record_ci(id, "  ", 0, "", "")), "record_ci 需要 command（你实际运行的命令）");
  EXPECT_EQ(*record_ci(id, " make test ", 3, " \n ", "  "), "已记录 CI 证据：make test（exit=3，失败）。应用本身未执行该命令。");
  Proposal p = *load_proposal(id);
  EXPECT_EQ(p.status, "ci_failed");
  ASSERT_TRUE(p.ci);
  EXPECT_FALSE(p.ci->passed);
  EXPECT_EQ(p.ci->exit_code, 3);
  EXPECT_EQ(p.ci->log_tail, std::nullopt);
  EXPECT_EQ(p.ci->note, std::nullopt);

  const std::string log = std::string(20000 - 16384, 'a') + std::string(16384, 'b');
  EXPECT_EQ(*record_ci(id, "make test", 0, log, " ok "), "已记录 CI 证据：make test（exit=0，通过）。应用本身未执行该命令。");
  p = *load_proposal(id);
  EXPECT_EQ(p.status, "ci_passed");
  EXPECT_EQ(p.ci->log_tail, "…" + std::string(16384, 'b'));
  EXPECT_EQ(p.ci->note, "ok");
  EXPECT_EQ(p.note, std::nullopt);

  for (const char* status : {"abandoned", "rejected", "merged"}) {
    SCOPED_TRACE(status);
    p.status = status;
    ASSERT_TRUE(save_proposal(p));
    EXPECT_EQ(error_of(record_ci(id, "make", 0, "", "")), std::string("提案当前状态为 ") + status + "，不能再记录 CI");
  }
}

TEST(CiLogTail, StartsOnACharacterBoundary) {
  // "é" is two bytes: the last 4 and the last 6 bytes of "xééabc" begin inside one.
  EXPECT_EQ(ci_log_tail(" xééabc \n", 4), "…abc");
  EXPECT_EQ(ci_log_tail("xééabc", 6), "…éabc");
  EXPECT_EQ(ci_log_tail("abc", 3), "abc");
  EXPECT_EQ(ci_log_tail(" \t\n", 3), std::nullopt);
}

TEST_F(ProposalWorktree, MergeNeedsPassingEvidenceAndAKnownCommit) {
  const std::string id = propose();
  const std::string no_ci = "需要先记录通过的 CI 证据（record_ci exit_code=0）才能记录合并";
  ASSERT_TRUE(review_proposal(id, "accepted", ""));
  EXPECT_EQ(error_of(record_merge(id, head_, "")), no_ci);
  Proposal p = *load_proposal(id);
  p.status = "proposed";
  ASSERT_TRUE(save_proposal(p));
  ASSERT_TRUE(record_ci(id, "make", 1, "", ""));
  ASSERT_TRUE(review_proposal(id, "accepted", ""));
  EXPECT_EQ(error_of(record_merge(id, head_, "")), no_ci);

  p = *load_proposal(id);
  p.status = "proposed";
  ASSERT_TRUE(save_proposal(p));
  ASSERT_TRUE(record_ci(id, "make", 0, "", ""));
  ASSERT_TRUE(review_proposal(id, "rejected", ""));
  // Malformed commits are refused before git runs: without a project root git could not run.
  config_.project_root.reset();
  save();
  for (const std::string& commit : {std::string("abcdef"), std::string(41, 'a'), std::string("abcdefg")}) {
    SCOPED_TRACE(commit);
    EXPECT_EQ(error_of(record_merge(id, commit, "")), "commit 必须是 7–40 位十六进制 SHA");
  }
  config_.project_root = project_.path().string();
  save();
  EXPECT_EQ(error_of(record_merge(id, "deadbee", "")),
            "git cat-file -e deadbee^{commit} 失败: fatal: Not a valid object name deadbee^{commit}");

  const std::string shown = " " + head_.substr(0, 10) + " ";
  EXPECT_EQ(*record_merge(id, shown, " 人工合并 "), "已记录合并：" + head_.substr(0, 10) + "（未应用、未执行任何代码；合并本身由人完成）");
  p = *load_proposal(id);
  EXPECT_EQ(p.status, "merged");
  EXPECT_EQ(p.merged_commit, head_.substr(0, 10));
  EXPECT_EQ(p.note, "人工合并");
  EXPECT_EQ(*record_merge(id, head_, ""), "已记录合并：" + head_ + "（未应用、未执行任何代码；合并本身由人完成）");
  EXPECT_EQ(load_proposal(id)->note, "人工合并");
}

}  // namespace
}  // namespace zelt::evolution
