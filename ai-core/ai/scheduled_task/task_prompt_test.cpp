#include "ai/scheduled_task/task_prompt.hpp"

#include <ctime>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/config/ai_config.hpp"

namespace zelt::scheduled_task {
namespace {

// 5 March 2026, 09:07:03 local time.
base::WallTime prompt_moment() {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 5;
  tm.tm_hour = 9;
  tm.tm_min = 7;
  tm.tm_sec = 3;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

tasks::AiTask prompt_task() {
  tasks::AiTask task;
  task.id = "t1";
  task.name = "周报";
  task.agent_id = "writer";
  return task;
}

const std::vector<tasks::UpstreamTaskOutput> kPromptUpstream = {{"a", "抓取", "A 的输出", true},
                                                                 {"b", "整理", "B 的输出", true}};

TEST(TaskPrompt, PlaceholdersAreFilledInOrder) {
  config::AiConfig config;
  config.project_root = "/work/proj";
  tasks::AiTask task = prompt_task();
  tasks::AiTask with_result = task;
  tasks::TaskResult last;
  last.output = "上次的结果";
  with_result.recent_results.push_back(last);
  const struct {
    const char* prompt;
    const tasks::AiTask& task;
    const char* expanded;
  } cases[] = {
      {"{{date}} / {{year}}", task, "2026-03-05 / 2026"},
      {"{{datetime}}", task, "2026-03-05 09:07:03"},
      {"{{time}}", task, "09:07:03"},
      {"{{project_root}} {{task_name}} {{agent_id}}", task, "/work/proj 周报 writer"},
      {"上次：{{last_result}}。", task, "上次：。"},
      {"上次：{{last_result}}。", with_result, "上次：上次的结果。"},
      // Injection off: the placeholder goes and both blanks around it stay.
      {"前 {{upstream_result}} 后", task, "前  后"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prompt);
    EXPECT_EQ(expand_task_template(c.prompt, c.task, config, kPromptUpstream, prompt_moment()), c.expanded);
  }
}

TEST(TaskPrompt, UpstreamOutputsAreInjectedOnlyWhenThePromptNamesNone) {
  config::AiConfig config;
  tasks::AiTask task = prompt_task();
  task.inject_upstream_output = true;
  EXPECT_EQ(expand_task_template("汇总", task, config, kPromptUpstream, prompt_moment()),
            "【上游任务输出 · 自动注入】\n\n## 抓取 (a)\nA 的输出\n\n---\n\n## 整理 (b)\nB 的输出\n\n汇总");
  EXPECT_EQ(expand_task_template("看 {{upstream_result:a}}", task, config, kPromptUpstream, prompt_moment()),
            "看 A 的输出");
  EXPECT_EQ(expand_task_template("前 {{upstream_result}} 后", task, config, {}, prompt_moment()), "前  后");
}

TEST(TaskPrompt, AWorkflowTaskWithoutAPromptRunsItsWorkflow) {
  tasks::AiTask task = prompt_task();
  task.workflow_id = "wf-7";
  task.prompt = "  ";
  EXPECT_EQ(task_prompt_source(task, false),
            "执行磁盘工作流 `wf-7`：调用 run_workflow(workflow_id=\"wf-7\") "
            "推进所有就绪节点；若有未完成运行则传入 resume_run_id。");
  task.prompt = "自己的提示";
  EXPECT_EQ(task_prompt_source(task, false), "自己的提示");
}

TEST(TaskPrompt, WriteTasksAreTheOnesThatMayChangeFiles) {
  config::AiConfig trusting;
  config::AiConfig cautious;
  cautious.task.auto_trust_developer_write = false;
  const auto with = [](auto change) {
    tasks::AiTask task = prompt_task();
    change(task.run_policy);
    return task;
  };
  using tasks::TaskAutoApproveMode;
  const struct {
    const char* name;
    tasks::AiTask task;
    const config::AiConfig& config;
    bool write;
  } cases[] = {
      {"read-only", with([](auto&) {}), trusting, false},
      {"allow all", with([](auto& p) { p.allow_all_tools = true; }), cautious, true},
      {"mode all", with([](auto& p) { p.auto_approve = TaskAutoApproveMode::All; }), cautious, true},
      {"configured with write trust", with([](auto& p) { p.auto_approve = TaskAutoApproveMode::Configured; }),
       trusting, true},
      {"configured without write trust", with([](auto& p) { p.auto_approve = TaskAutoApproveMode::Configured; }),
       cautious, false},
      {"write tool allowed", with([](auto& p) { p.tool_allowlist = {"write_file"}; }), cautious, true},
      {"write tool under a prefix", with([](auto& p) { p.tool_allowlist = {"builtin/git"}; }), cautious, true},
      {"a name only ending like one", with([](auto& p) { p.tool_allowlist = {"mygit"}; }), cautious, false},
      {"read tool allowed", with([](auto& p) { p.tool_allowlist = {"read_file"}; }), cautious, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_write_task(c.task, c.config), c.write);
  }
}

TEST(TaskPrompt, TheResumeTextNamesWhyAndWhatWasApproved) {
  tasks::TaskCheckpoint checkpoint;
  checkpoint.reason = "  ";
  EXPECT_EQ(task_resume_text(checkpoint, "写周报", false),
            "【恢复任务】上次执行在完成前中断（上次执行未完成 / previous run did not "
            "finish）。请先查看上下文里已有的工具结果，继续推进；不要重复已完成的工具调用。\n\n原任务提示：\n写周报");
  checkpoint.reason = "执行超时（30 秒）";
  checkpoint.resume_context = "已发送邮件";
  EXPECT_EQ(task_resume_text(checkpoint, "Weekly", true),
            "[Resume task] The previous run did not finish (执行超时（30 秒）). Review the existing tool results in "
            "context and continue; do not repeat completed tool calls.\n\n[User-approved action already "
            "executed]\n已发送邮件\n\nOriginal task prompt:\nWeekly");
}

TEST(TaskPrompt, TheWorkspaceNoteNamesTheWorktreeOrTheCauseOfItsAbsence) {
  EXPECT_EQ(isolated_workspace_note(false, std::filesystem::path("/tmp/wt")),
            "【隔离工作区】本次写任务在 `/tmp/wt` "
            "内执行（项目根的完整检出）。请只修改这个路径；成功后系统会提交并尝试合并回主仓库，冲突时保留 worktree 并报告。");
  using Cause = NoWorktree::Cause;
  using Refused = worktree::WorktreeRefusal::Cause;
  const std::filesystem::path root = "/srv/p";
  const struct {
    NoWorktree none;
    const char* zh;
    const char* en;
  } cases[] = {
      {{Cause::IsolationOff, {}, {}}, "本任务的运行策略关闭了 worktree 隔离（worktree_isolation 为 false）",
       "Worktree isolation is off in this task's run policy (worktree_isolation is false)"},
      {{Cause::NoProjectRoot, {}, {}}, "配置中没有项目根目录（project_root）", "No project root (project_root) is configured"},
      {{Cause::Refused, root, {Refused::NoFolder, ""}}, "项目根 `/srv/p` 不是存在的目录",
       "The project root `/srv/p` is not an existing folder"},
      {{Cause::Refused, root, {Refused::NotGitCheckout, ""}}, "项目根 `/srv/p` 不是 git 仓库",
       "The project root `/srv/p` is not a git repository"},
      {{Cause::Refused, root, {Refused::GitFailed, "fatal: x already exists\n"}},
       "git worktree add 失败：fatal: x already exists", "git worktree add failed: fatal: x already exists"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.en);
    EXPECT_EQ(isolated_workspace_note(false, std::unexpected(c.none)),
              fmt::format("【无隔离工作区】{}；变更会直接写入主工作区（已有路径级写租约防止同一文件同时写入）。", c.zh));
    EXPECT_EQ(isolated_workspace_note(true, std::unexpected(c.none)),
              fmt::format("[No isolated workspace] {}; changes go directly to the main workspace (a path-level write "
                          "lease prevents simultaneous writes to the same file).",
                          c.en));
  }
}

}  // namespace
}  // namespace zelt::scheduled_task
