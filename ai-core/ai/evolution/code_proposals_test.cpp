// Code proposals against the test binary's temporary store and a real git repository.
#include "ai/evolution/code_proposals.hpp"

#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/evolution/error_text_testing.hpp"
#include "ai/evolution/proposal_repo_testing.hpp"
#include "ai/self_evolution/evolution_store.hpp"
#include "ai/self_evolution/value_hash.hpp"
#include "base/testing/file_text.hpp"

namespace zelt::evolution {
namespace {

namespace fs = std::filesystem;
using self_evolution::Proposal;
using testing::context_patch;
using testing::error_of;
using ::testing::HasSubstr;
using ::testing::StartsWith;

fs::path proposals_folder() { return self_evolution::self_evolution_dir() / "proposals"; }

std::string header(const std::string& path) {
  return "diff --git a/" + path + " b/" + path + "\n--- a/" + path + "\n+++ b/" + path + "\n@@ -1 +1 @@\n-a\n+b\n";
}

class CodeProposals : public testing::ProposalRepoFixture {};

TEST_F(CodeProposals, RefusalsLeaveNoFile) {
  std::string many;
  for (int i = 0; i < 21; ++i) many += header("scripts/f" + std::to_string(i) + ".sh");
  const std::string skill = "docs/deploy/review/SKILL.md";
  const struct {
    const char* name;
    std::string title;
    std::string patch;
    std::string error;
  } cases[] = {
      {"blank title", "  ", context_patch(), "propose_code 需要 title"},
      {"blank patch", "t", " \n ", "补丁为空"},
      {"one byte over", "t", context_patch() + std::string(kProposalPatchBytes + 1 - context_patch().size(), ' '),
       "补丁 262145 字节，超过上限 262144 字节"},
      {"marker in capitals in a context line", "t",
       "diff --git a/" + skill + " b/" + skill + "\n--- a/" + skill + "\n+++ b/" + skill + "\n@@ -1,2 +1,2 @@\n see GATE_CLI\n-a\n+b\n",
       "补丁包含评测/门禁标记 `gate_cli`，拒绝"},
      {"first marker of the list wins", "t", context_patch("heldout-agent-1 eval-data"),
       "补丁包含评测/门禁标记 `eval-data`，拒绝"},
      {"rename header", "t", "diff --git a/" + skill + " b/docs/deploy/other/SKILL.md\n",
       "不支持重命名/复制: docs/deploy/review/SKILL.md -> docs/deploy/other/SKILL.md"},
      {"one-path header", "t", "diff --git a/" + skill + "\n", "无法解析 diff 头: diff --git a/" + skill},
      {"rename lines", "t", header(skill) + "rename from x\n", "不支持二进制补丁或文件重命名"},
      {"binary", "t", header(skill) + "GIT binary patch\n", "不支持二进制补丁或文件重命名"},
      {"path leaving the tree", "t", header("docs/deploy/../SKILL.md"), "补丁路径非法: docs/deploy/../SKILL.md"},
      {"body names an undeclared file", "t", header(skill) + "+++ b/ai-core/memory/context/other.txt\n",
       "补丁正文引用了未在 diff 头声明的文件: ai-core/memory/context/other.txt"},
      {"no file header", "t", "--- /dev/null\n+++ /dev/null\n", "补丁没有 `diff --git` 文件头"},
      {"21 files, counted before the scope", "t", many, "补丁修改 21 个文件，超过上限 20"},
      {"skill file in lower case", "t", header("docs/deploy/review/skill.md"),
       "文件 `docs/deploy/review/skill.md` 不在 P2 允许范围内（prompt 模板/工具描述/context 策略/skill 文件）"},
      {"scripts", "t", header("scripts/SKILL.md"),
       "文件 `scripts/SKILL.md` 不在 P2 允许范围内（prompt 模板/工具描述/context 策略/skill 文件）"},
      {"the self-evolution store code", "t", header("ai-core/ai/self_evolution/proposal.cpp"),
       "文件 `ai-core/ai/self_evolution/proposal.cpp` 不在 P2 允许范围内（prompt 模板/工具描述/context 策略/skill 文件）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(propose_code(c.title, "", c.patch, "ai")), c.error);
  }
  EXPECT_FALSE(fs::exists(proposals_folder()));
}

TEST_F(CodeProposals, ScopeRulesMatchThisTreeInOrder) {
  const struct {
    const char* path;
    bool allowed;
  } cases[] = {
      {"ai-core/ai/tool_catalog/registry/english_tool_tables.cpp", true},
      {"ai-core/ai/tool_catalog/registry/english_tool_tables.cpp.orig", false},
      {"ai-core/ai/tool_catalog/registry/catalog_self_config_tools.cpp", true},
      {"ai-core/ai/tool_catalog/registry/tool_names.cpp", false},
      {"ai-core/memory/context/compaction.cpp", true},
      {"ai-core/ai/session/prompt_texts.cpp", true},
      {"ai-core/ai/session/prompt_texts.hpp", false},
      {"docs/deploy/a/b/SKILL.md", true},
      {"docs/deploy/SKILL.md.bak", false},
      {"ai-core/ai/evaluation/replay.cpp", false},
      {"eval-data/cases.jsonl", false},
      {"ai-core/ai/secret_guard/guard.cpp", false},
      {"ai-core/ai/self_evolution/SKILL.md", false},
      {"README.md", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(proposal_path_allowed(c.path), c.allowed);
  }
}

TEST_F(CodeProposals, AcceptedPatchIsStoredWithItsRecordAndBaseCommit) {
  const std::string skill = "docs/deploy/new/SKILL.md";
  // A new file, the context file twice (counted once), all in first-appearance order.
  const std::string patch = "diff --git a/" + skill + " b/" + skill + "\nnew file mode 100644\n--- /dev/null\n+++ b/" +
                            skill + "\t2026-01-01\n@@ -0,0 +1 @@\n+# new\n" + context_patch() + context_patch("keep 8");
  const std::string answer = *propose_code("  收紧上下文 ", " 少留几轮 ", patch, "ai");
  const std::string id = testing::proposal_id_in(answer);
  EXPECT_EQ(answer, "📝 已登记代码提案 " + id +
                        "（2 个文件；补丁已落盘，未应用、未执行）。人工在沙箱跑 check-evals/抽样 L3/heldout 后再决定是否合并。");
  EXPECT_EQ(zelt::testing::read_file(proposals_folder() / (id + ".patch")), patch);
  const Proposal p = *load_proposal(" " + id + " ");
  EXPECT_EQ(p.id, id);
  EXPECT_EQ(p.title, "收紧上下文");
  EXPECT_EQ(p.hypothesis, "少留几轮");
  EXPECT_EQ(p.actor, "ai");
  EXPECT_EQ(p.status, "proposed");
  EXPECT_EQ(p.files, (std::vector<std::string>{skill, testing::kContextFile}));
  EXPECT_EQ(p.diff_hash, self_evolution::value_hash(nlohmann::json(patch)));
  EXPECT_EQ(p.patch_path, "proposals/" + id + ".patch");
  EXPECT_EQ(p.base_commit, head_);
  EXPECT_EQ(p.created_at.size(), 19u);
  EXPECT_EQ(*read_proposal_patch(p), patch);
}

TEST_F(CodeProposals, PatchOfExactlyTheLimitIsAccepted) {
  const std::string base = context_patch();
  const std::string patch = base + " " + std::string(kProposalPatchBytes - base.size() - 2, 'x') + "\n";
  ASSERT_EQ(patch.size(), kProposalPatchBytes);
  EXPECT_THAT(error_of(propose_code("t", "", patch, "ai")), "");
}

class CodeProposalsWithoutRoot : public testing::ProposalRepoFixture {
 protected:
  CodeProposalsWithoutRoot() { with_project_root_ = false; }
};

TEST_F(CodeProposalsWithoutRoot, BaseCommitIsNull) {
  const std::string id = testing::proposal_id_in(*propose_code("t", "", context_patch(), "ai"));
  const std::string text = zelt::testing::read_file(proposals_folder() / (id + ".json"));
  EXPECT_THAT(text, HasSubstr("\"base_commit\": null"));
  EXPECT_EQ(load_proposal(id)->base_commit, std::nullopt);
}

Proposal stored_proposal(const std::string& id, const std::string& created_at, const std::string& status) {
  Proposal p;
  p.id = id;
  p.created_at = created_at;
  p.title = "标题 " + id;
  p.status = status;
  p.files = {testing::kContextFile};
  p.patch_path = "proposals/" + id + ".patch";
  EXPECT_TRUE(save_proposal(p));
  EXPECT_TRUE(self_evolution::write_store_file(self_evolution::self_evolution_dir() / p.patch_path, "PATCH\n"));
  return p;
}

TEST_F(CodeProposals, ListingIsNewestFirstAndSkipsWhatDoesNotRead) {
  EXPECT_EQ(list_proposals(20), "暂无代码提案。");
  stored_proposal("old", "2026-01-01 10:00:00", "proposed");
  Proposal newer = stored_proposal("new", "2026-02-01 10:00:00", "merged");
  newer.ci = tasks::CiEvidence{"make test", 0, true, "2026-02-01 11:00:00", std::nullopt, std::nullopt};
  newer.merged_commit = "abcdef1";
  newer.worktree = "/w/new";
  ASSERT_TRUE(save_proposal(newer));
  zelt::testing::write_file(proposals_folder() / "broken.json", "{");
  zelt::testing::write_file(proposals_folder() / "x.json.bak", "{}");

  EXPECT_EQ(list_proposals(1),
            "代码提案（只读；未应用、未执行）：\n"
            "- new | merged | 标题 new | 1 个文件 | proposals/new.patch\n"
            "    CI: make test (exit=0, 通过)\n"
            "    merged: abcdef1\n"
            "    worktree: /w/new\n"
            "    ai-core/memory/context/strategy.txt\n");
  EXPECT_THAT(list_proposals(20), HasSubstr("- old | proposed | 标题 old | 1 个文件 | proposals/old.patch\n"));
}

TEST_F(CodeProposals, ShowGivesTheDetailAndThePatch) {
  Proposal p = stored_proposal("p1", "2026-01-01 10:00:00", "ci_failed");
  EXPECT_EQ(*show_proposal("p1"), "提案 p1 | ci_failed | 标题 p1\n\n文件：ai-core/memory/context/strategy.txt\nbase: unknown\n\nPATCH\n");
  p.base_commit = "abc";
  p.branch = "p2/p1";
  p.ci = tasks::CiEvidence{"make", 3, false, "2026-01-02 10:00:00", "flaky", std::nullopt};
  ASSERT_TRUE(save_proposal(p));
  EXPECT_EQ(*show_proposal("p1"),
            "提案 p1 | ci_failed | 标题 p1\n\n文件：ai-core/memory/context/strategy.txt\nbase: abc\nbranch: p2/p1"
            "\nCI: make (exit=3, 失败) at 2026-01-02 10:00:00\n\nCI note: flaky\n\nPATCH\n");
}

TEST_F(CodeProposals, IdsThatAreNoPlainNameReadNoFile) {
  // Files that a path built from these ids would find.
  zelt::testing::write_file(proposals_folder() / "a.b.json", "{}");
  zelt::testing::write_file(self_evolution::self_evolution_dir() / "x.json", "{}");
  EXPECT_EQ(error_of(show_proposal("a.b")), "非法 proposal id: a.b");
  EXPECT_EQ(error_of(show_proposal("../x")), "非法 proposal id: ../x");
  EXPECT_EQ(error_of(show_proposal("  ")), "非法 proposal id: ");
  EXPECT_THAT(error_of(show_proposal("missing")), StartsWith("读取 proposal "));
  EXPECT_THAT(error_of(show_proposal("a_b-1")), HasSubstr("a_b-1.json 失败: "));
}

TEST_F(CodeProposals, PatchPathOfARecordStaysInsideTheStore) {
  Proposal p = stored_proposal("p1", "2026-01-01 10:00:00", "proposed");
  zelt::testing::write_file(self_evolution::self_evolution_dir().parent_path() / "outside.patch", "secret");
  for (const char* path : {"../outside.patch", "/etc/hostname", "proposals/../../outside.patch", "", "."}) {
    SCOPED_TRACE(path);
    p.patch_path = path;
    EXPECT_EQ(error_of(read_proposal_patch(p)), std::string("补丁路径越出自进化目录: ") + path);
  }
}

TEST_F(CodeProposals, ReviewRecordsTheVerdictExactlyAsWritten) {
  stored_proposal("p1", "2026-01-01 10:00:00", "ci_passed");
  EXPECT_EQ(error_of(review_proposal("p1", "Accepted", "")), "未知 review verdict `Accepted`（可选 accepted / rejected / abandoned）");
  EXPECT_EQ(error_of(review_proposal("p1", " accepted", "")), "未知 review verdict ` accepted`（可选 accepted / rejected / abandoned）");
  EXPECT_EQ(*review_proposal("p1", "rejected", "  太宽 "), "已记录代码提案 p1 的 review：rejected（未应用、未执行任何代码）");
  EXPECT_EQ(load_proposal("p1")->note, "太宽");
  ASSERT_TRUE(review_proposal("p1", "accepted", " "));
  const Proposal p = *load_proposal("p1");
  EXPECT_EQ(p.status, "accepted");
  EXPECT_EQ(p.note, "太宽");

  stored_proposal("p2", "2026-01-01 10:00:00", "merged");
  EXPECT_EQ(error_of(review_proposal("p2", "accepted", "")), "已合并的提案不能再改 review 状态");
  EXPECT_EQ(load_proposal("p2")->status, "merged");
}

}  // namespace
}  // namespace zelt::evolution
