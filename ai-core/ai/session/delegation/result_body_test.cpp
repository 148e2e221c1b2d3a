#include "ai/session/delegation/result_body.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ai/worktree/isolated_worktree.hpp"

namespace zelt::delegation {
namespace {

using ::testing::ElementsAre;

TEST(ResultBody, TheHeaderShowsTheTaskOnOneLineCutAt120Characters) {
  std::string exact;
  for (int i = 0; i < 12; ++i) exact += std::string(9, 'x') + "\n";  // 120 characters
  const std::string longer = exact + "y";
  const struct {
    std::string task;
    std::string excerpt;
  } cases[] = {
      {exact, [&] {
         std::string one = exact;
         std::replace(one.begin(), one.end(), '\n', ' ');
         return one;
       }()},
      {longer, [&] {
         std::string one = exact;
         std::replace(one.begin(), one.end(), '\n', ' ');
         return one + "…";
       }()},
      {"短任务", "短任务"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.task);
    EXPECT_EQ(task_excerpt(c.task), c.excerpt);
  }
  EXPECT_EQ(result_body_header("✅", "Coder", model_text("gpt-x"), "委派完成", "修复\n测试", "Status: done"),
            "✅ [Coder] · 模型 gpt-x 委派完成：修复 测试\nStatus: done");
  EXPECT_EQ(model_text(std::nullopt), "");
}

TEST(ResultBody, TheFilesNoteListsEightPathsAndIsLeftOutWhenTheSummaryNamesOne) {
  std::vector<std::string> twelve;
  for (int i = 1; i <= 12; ++i) twelve.push_back(fmt::format("src/f{}.cpp", i));
  const std::vector<std::string> three{"a.txt", "docs/b.md", "c.cpp"};
  const std::vector<std::string> nine(twelve.begin(), twelve.begin() + 9);
  const std::vector<std::string> eight(twelve.begin(), twelve.begin() + 8);
  const std::string first_eight =
      "src/f1.cpp, src/f2.cpp, src/f3.cpp, src/f4.cpp, src/f5.cpp, src/f6.cpp, src/f7.cpp, src/f8.cpp";
  const struct {
    const char* name;
    const std::vector<std::string>& files;
    std::string summary;
    bool english;
    std::string note;
  } cases[] = {
      {"one named", three, "Artifacts: wrote docs/b.md", false, ""},
      {"none written", {}, "done", false, ""},
      {"twelve", twelve, "done", false, "\n已写文件（12 个）：" + first_eight + " …"},
      {"twelve en", twelve, "done", true, "\nFiles written (12): " + first_eight + " …"},
      {"nine", nine, "done", false, "\n已写文件（9 个）：" + first_eight + " …"},
      {"eight", eight, "done", false, "\n已写文件（8 个）：" + first_eight},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(files_written_note(c.files, c.summary, c.english), c.note);
  }
  EXPECT_EQ(completion_note(false),
            "\n（本任务已完成。后续新增委派只需描述**新增工作**，不要把本任务再次纳入新任务描述。）");
  EXPECT_EQ(completion_note(true),
            "\n(This task is complete. New delegations should describe **only the additional work**; do not include "
            "this task again.)");
}

// Worktree operations that record what the settlement asked of them.
class RecordingWorkspace : public WorkspaceOperations {
 public:
  std::optional<OrgSummary> org;  // none: the organisation cannot be read
  bool changes = false;
  std::optional<WorktreeMerge> merge;
  std::expected<std::string, std::string> queued = "merge-1-2";
  std::vector<std::string> calls;

  bool worktree_has_changes(std::string_view root, std::string_view worktree) override {
    calls.push_back(fmt::format("changes {} {}", root, worktree));
    return changes;
  }
  void remove_worktree(std::string_view root, std::string_view worktree) override {
    calls.push_back(fmt::format("remove {} {}", root, worktree));
  }
  std::optional<WorktreeMerge> merge_back_worktree(std::string_view root, std::string_view worktree,
                                                   bool success) override {
    calls.push_back(fmt::format("merge {} {} {}", root, worktree, success));
    return merge;
  }
  std::expected<OrgSummary, std::string> resolve_current_org(std::string_view, std::string_view id) override {
    calls.push_back(fmt::format("org {}", id));
    if (!org) return std::unexpected(std::string("解析 org.json 失败: bad"));
    return *org;
  }
  std::expected<std::string, std::string> enqueue_merge(std::string_view root, std::string_view org_id,
                                                        std::string_view worktree, std::string_view team,
                                                        std::string_view task,
                                                        const std::optional<std::string>& item) override {
    calls.push_back(fmt::format("enqueue {} {} {} {} {} {}", root, org_id, worktree, team, task, item.value_or("-")));
    return queued;
  }
};

WorktreeSettlement settlement() {
  WorktreeSettlement s;
  s.uses_worktree = true;
  s.project_root = "/p";
  s.parent_agent_id = "assistant";
  s.agent_id = "coder";
  s.task = "fix it";
  s.work_item_id = "w1";
  s.completed = true;
  return s;
}

TEST(WorktreeSettlement, AProgramQueuesCleansUpOrKeepsTheWorktree) {
  const OrgSummary program{"prog", true};
  const struct {
    const char* name;
    std::optional<std::string> team;
    bool completed;
    bool changes;
    std::expected<std::string, std::string> queued;
    std::string text;
    std::vector<std::string> calls;
  } cases[] = {
      {"failed", "qa", false, true, "merge-1", "\n\n【program】本次未成功，worktree/分支保留，未入合并队列。",
       {"org prog"}},
      {"no changes", "qa", true, false, "merge-1", "\n\n【program】本次委派没有文件变更，worktree 已清理，无需合并。",
       {"org prog", "changes /p qa__coder", "remove /p qa__coder"}},
      {"queued without a team", std::nullopt, true, true, "merge-7-3",
       "\n\n【program 合并队列】本次未自动合并；已入队 `merge-7-3`（team=prog）。worktree/分支保留，等用户批准后执行 "
       "`agent_org(action=merge_apply, org_id=prog, merge_id=merge-7-3)`。",
       {"org prog", "changes /p prog__coder", "enqueue /p prog prog__coder prog fix it w1"}},
      {"queue fails", "qa", true, true, std::unexpected(std::string("`prog` 不是 program")),
       "\n\n【program 合并队列】入队失败：`prog` 不是 program；worktree/分支仍保留，未合并。",
       {"org prog", "changes /p qa__coder", "enqueue /p prog qa__coder qa fix it w1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingWorkspace workspace;
    workspace.org = program;
    workspace.changes = c.changes;
    workspace.queued = c.queued;
    auto s = settlement();
    s.org_id = "prog";
    s.team_id = c.team;
    s.completed = c.completed;
    s.english = true;  // the program texts have no English form
    EXPECT_EQ(settle_delegation_worktree(s, workspace), c.text);
    EXPECT_EQ(workspace.calls, c.calls);
  }
}

TEST(WorktreeSettlement, OutsideAProgramTheWorktreeIsMergedBackUnlessTheParentIsTheFirstmate) {
  const struct {
    const char* name;
    bool uses_worktree;
    bool has_root;
    std::optional<OrgSummary> org;  // with org id "team-a"
    std::string parent;
    bool completed;
    bool english;
    std::optional<WorktreeMerge> merge;
    std::string text;
    std::vector<std::string> calls;
  } cases[] = {
      {"no worktree", false, true, std::nullopt, "assistant", true, false, std::nullopt,
       "\n\norg 角色未启用 worktree：本次委派直接在主工作区执行，产物未经隔离，也不会自动合并。", {}},
      {"no worktree en", false, true, std::nullopt, "assistant", true, true, std::nullopt,
       "\n\nThis org role does not use a worktree: the delegation ran directly in the main workspace, so its output "
       "is not isolated and is not merged automatically.",
       {}},
      {"no project root", true, false, std::nullopt, "assistant", true, false, std::nullopt, "", {}},
      {"firstmate", true, true, OrgSummary{"team-a", false}, "firstmate", true, false, WorktreeMerge{"merged", {}},
       "\n\nAgent Org 模式：本次**未自动合并**。子 Agent 的提交仍在对应 worktree 与分支里；待 reviewer 通过、"
       "用户批准合并后，再由 Firstmate 合并。",
       {"org team-a"}},
      {"firstmate en, failed", true, true, std::nullopt, "firstmate", false, true, WorktreeMerge{"merged", {}},
       "\n\nAgent Org mode: this delegation was **not merged automatically**. The sub-agent's commits remain in its "
       "worktree and branch; the Firstmate merges them only after the reviewer passes and the user approves.",
       {"org team-a"}},
      {"no git worktree", true, true, std::nullopt, "assistant", true, false, std::nullopt,
       "\n\n本项目未使用 git worktree 隔离，本次**未做合并**：子 Agent 的改动若已落盘，就是直接落在项目里的"
       "（未经版本控制，无法自动回滚）。",
       {"org team-a", "merge /p qa__coder true"}},
      {"no git worktree en", true, true, OrgSummary{"team-a", false}, "assistant", true, true, std::nullopt,
       "\n\nThis project did not use a git worktree, so **nothing was merged**: any changes the sub-agent made are "
       "already in the project itself (not tracked, no automatic rollback).",
       {"org team-a", "merge /p qa__coder true"}},
      {"conflicts after a failure", true, true, std::nullopt, "assistant", false, false,
       WorktreeMerge{"合并冲突，worktree 保留", {"a.cpp", "b.cpp"}}, "\n\n合并冲突，worktree 保留\n冲突文件：a.cpp, b.cpp",
       {"org team-a", "merge /p qa__coder false"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingWorkspace workspace;
    workspace.org = c.org;
    workspace.merge = c.merge;
    auto s = settlement();
    s.uses_worktree = c.uses_worktree;
    if (!c.has_root) s.project_root.reset();
    s.org_id = "team-a";
    s.team_id = " qa ";
    s.parent_agent_id = c.parent;
    s.completed = c.completed;
    s.english = c.english;
    EXPECT_EQ(settle_delegation_worktree(s, workspace), c.text);
    EXPECT_EQ(workspace.calls, c.calls);
  }
}

TEST(WorktreeSettlement, TheBuiltInOperationsAreAProjectWithoutWorktreesOrOrganisations) {
  auto s = settlement();
  s.org_id = "prog";
  EXPECT_EQ(settle_delegation_worktree(s, *workspace_operations()),
            "\n\n本项目未使用 git worktree 隔离，本次**未做合并**：子 Agent 的改动若已落盘，就是直接落在项目里的"
            "（未经版本控制，无法自动回滚）。");
  EXPECT_EQ(worktree::worktree_branch_name(std::string("  "), "coder"), "coder");
  EXPECT_EQ(worktree::worktree_branch_name(std::nullopt, "coder"), "coder");
  EXPECT_EQ(worktree::worktree_branch_name(std::string(" qa "), "coder"), "qa__coder");
}

}  // namespace
}  // namespace zelt::delegation
