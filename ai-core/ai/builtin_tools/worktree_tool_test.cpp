// The `worktree` tool through the dispatcher on a real git repository with a delegation worktree
// made by the worktree library: the argument rules, the key, the status lines and the merge.
#include "ai/builtin_tools/worktree_tool.hpp"

#include <gtest/gtest.h>

#include "ai/builtin_tools/builtin_testing.hpp"
#include "ai/tool_catalog/execute/work_root.hpp"
#include "ai/worktree/isolated_worktree.hpp"
#include "ai/worktree/worktree_testing.hpp"
#include "base/testing/file_text.hpp"

namespace zelt::tools::builtin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class WorktreeTool : public testing::BuiltinBodiesTest {
 protected:
  void SetUp() override {
    BuiltinBodiesTest::SetUp();
    config_->project_root = repo_.root().string();
    config_->permissions.file.write = true;  // the worktree tool is of the write class
  }
  fs::path delegate_worktree(std::string_view key) { return *worktree::create_isolated_worktree(repo_.root(), key); }
  // The body's answer. The dispatcher's action check lets only the catalogue's exact action words
  // through; the body itself trims and lower-cases the word, which these cases test.
  std::string answer(const json& arguments) {
    const auto text = worktree_tool(arguments, context_);
    return text ? *text : "error: " + text.error();
  }
  std::string dispatched(json arguments) {
    const auto text = call_text("worktree", std::move(arguments));
    return text ? *text : "error: " + text.error();
  }

  zelt::testing::GitRepoSandbox repo_;
};

TEST_F(WorktreeTool, StatusListsEveryCountAndTheActionIsTrimmedAndLowerCased) {
  const fs::path folder = delegate_worktree("coder");
  const std::string head = "worktree: " + folder.string() + "\nbranch: zelt-agent/delegation-coder\n";
  EXPECT_EQ(answer({{"action", " STATUS "}, {"agent_id", " coder "}, {"team_id", "  "}}),
            head + "dirty_files: 0\nchanged_files: 0\npotential_conflicts: 0\n");

  zelt::testing::write_file(folder / "notes.md", "n\n");
  zelt::testing::write_file(folder / "README.md", "branch\n");
  repo_.commit_all("branch", folder);
  zelt::testing::write_file(folder / "draft.txt", "d\n");
  zelt::testing::write_file(repo_.root() / "README.md", "main\n");
  repo_.commit_all("main");
  EXPECT_EQ(dispatched({{"action", "status"}, {"agent_id", "coder"}}),
            head +
                "dirty_files: 1\n  - draft.txt\nchanged_files: 2\n  - README.md\n  - notes.md\n"
                "potential_conflicts: 1\n  - README.md\n");
}

TEST_F(WorktreeTool, TheKeyJoinsTheTeamAndMissingWorktreesAreResults) {
  delegate_worktree("qa__coder");
  const struct {
    json arguments;
    std::string answer_start;
  } cases[] = {
      {{{"action", "status"}, {"agent_id", "coder"}, {"team_id", " qa "}}, "worktree: "},
      {{{"action", "status"}, {"agent_id", "coder"}},
       "没有找到委派 worktree `coder`（可能已合并并清理，或当前项目不是 git 仓库）"},
      {{{"action", "diff"}, {"agent_id", "coder"}}, "没有可预览的变更：没有找到委派 worktree `coder`"},
      {{{"action", "merge"}, {"agent_id", "coder"}, {"team_id", "dev"}},
       "无需合并：没有找到委派 worktree `dev__coder`（可能已合并并清理，或当前项目不是 git 仓库）"},
      {{{"action", "status"}, {"agent_id", "   "}}, "error: `agent_id` 不能为空"},
      {{{"agent_id", "coder"}}, "error: 缺少 `action`"},
      {{{"action", "status"}}, "error: 缺少 `agent_id`"},
      {{{"action", " Rebase"}, {"agent_id", "coder"}}, "error: 未知 action `rebase`，可用 status / diff / merge"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    EXPECT_TRUE(answer(c.arguments).starts_with(c.answer_start)) << answer(c.arguments);
  }
  // The action is checked after the work root: a wrong action without a project tells the root.
  config_->project_root = (repo_.base() / "gone").string();
  EXPECT_EQ(answer({{"action", "rebase"}, {"agent_id", "coder"}}),
            "error: " + require_workspace_root(context_).error());
}

TEST_F(WorktreeTool, DiffBoundIsClampedOrDefaulted) {
  const struct {
    json max_chars;
    std::size_t limit;
  } cases[] = {{100, 500},  {50000, 20000}, {-5, 8000},  {700, 700}, {1.5, 8000},
               {"900", 8000}, {nullptr, 8000}, {0, 500}, {std::uint64_t{1} << 63, 20000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max_chars.dump());
    json arguments = json::object();
    if (!c.max_chars.is_null()) arguments["max_chars"] = c.max_chars;
    EXPECT_EQ(worktree_diff_limit(arguments), c.limit);
  }
  const fs::path folder = delegate_worktree("coder");
  zelt::testing::write_file(folder / "big.txt", std::string(3000, 'x') + "\n");
  repo_.commit_all("big", folder);
  const std::string cut = answer({{"action", "diff"}, {"agent_id", "coder"}, {"max_chars", 100}});
  EXPECT_TRUE(cut.ends_with("\n…（diff 已截断）")) << cut;
  EXPECT_NE(cut.find("big.txt"), std::string::npos);
}

TEST_F(WorktreeTool, MergeBringsTheWorkBackThenFindsNothingToMerge) {
  const fs::path folder = delegate_worktree("coder");
  zelt::testing::write_file(folder / "notes.md", "# notes\n");
  EXPECT_EQ(dispatched({{"action", "merge"}, {"agent_id", "coder"}}),
            "✅ 已将委派分支 `zelt-agent/delegation-coder` 合并到主工作区。变更文件：notes.md。");
  EXPECT_EQ(zelt::testing::read_file(repo_.root() / "notes.md"), "# notes\n");
  EXPECT_EQ(answer({{"action", "merge"}, {"agent_id", "coder"}}),
            "无需合并：没有找到委派 worktree `coder`（可能已合并并清理，或当前项目不是 git 仓库）");

  // A conflict is a result with the files and the kept worktree.
  const fs::path again = delegate_worktree("coder");
  zelt::testing::write_file(again / "README.md", "from the worktree\n");
  zelt::testing::write_file(repo_.root() / "README.md", "from the user\n");
  repo_.commit_all("user edit");
  const std::string conflict = answer({{"action", "merge"}, {"agent_id", "coder"}});
  EXPECT_TRUE(conflict.starts_with("⚠ 合并冲突，已中止。")) << conflict;
  EXPECT_NE(conflict.find("\n冲突文件：README.md"), std::string::npos) << conflict;
}

}  // namespace
}  // namespace zelt::tools::builtin
