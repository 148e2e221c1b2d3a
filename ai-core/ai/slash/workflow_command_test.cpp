// "/wf" on the real workflow folder, draft store, task store and execution audit of the test's
// data directory, with a session of its own or none.
#include "ai/slash/workflow_command.hpp"

#include <algorithm>
#include <climits>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/sandbox/exec_audit.hpp"
#include "ai/session/session.hpp"
#include "ai/slash/session_free.hpp"
#include "ai/slash/skill_command.hpp"
#include "ai/slash/slash_executor.hpp"
#include "ai/tasks/automation/draft_store.hpp"
#include "ai/tasks/workflow/workflow_folder.hpp"
#include "base/local_time_text.hpp"
#include "base/paths.hpp"

namespace zelt::slash {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using tasks::DraftKind;
using tasks::DraftStatus;

std::string wf_test_chars(std::size_t n, std::string_view unit) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

class WorkflowCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(base::data_dir() / "ai" / "automation-drafts");
    fs::remove_all(tasks::workflows_dir());
    fs::remove(sandbox::exec_audit_path());
  }

  // A workflow draft of the workflow `workflow_id` with one node.
  static void store_draft(const std::string& id, std::int64_t updated_at, DraftStatus status = DraftStatus::Draft,
                          const std::string& workflow_id = "wf-x") {
    tasks::AutomationDraft draft;
    draft.id = id;
    draft.kind = DraftKind::Workflow;
    draft.title = "标题 " + id;
    draft.author_agent_id = "coder";
    draft.created_at = 1;
    draft.updated_at = updated_at;
    draft.status = status;
    draft.definition = {{"id", workflow_id}, {"nodes", {{{"id", "a"}, {"agent_id", "developer"}, {"task", "构建"}}}}};
    ASSERT_TRUE(tasks::save_automation_draft(draft));
  }
  static DraftStatus status_of(const std::string& id) { return tasks::load_automation_draft(id)->status; }
  static std::string audit() {
    const fs::path path = sandbox::exec_audit_path();
    if (!fs::exists(path)) return {};
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void put_workflow(const std::string& name) {
    fs::create_directories(tasks::workflows_dir());
    std::ofstream(tasks::workflows_dir() / (name + ".yaml"))
        << "id: " << name << "\nnodes:\n  - id: a\n    agent_id: developer\n    task: 做\n";
  }
  std::string run(WorkflowCommand command, std::optional<std::string_view> source = std::nullopt) {
    return slash_workflow_command(&session_, command, source);
  }

  session::Session session_;
};

TEST_F(WorkflowCommandTest, TheInstalledWorkflowsAreListedByName) {
  EXPECT_EQ(run(WorkflowList{}), "暂无工作流（放入 workflows/ 或 /wf install <url>）");
  put_workflow("nightly");
  put_workflow("build");
  EXPECT_EQ(run(WorkflowList{}), "工作流：\n· `build`\n· `nightly`");
  EXPECT_EQ(run(WorkflowSync{}), "已同步 workflows → 定时任务。");
}

TEST_F(WorkflowCommandTest, TheDraftListShowsTheNewestTwentyAndItsFooter) {
  EXPECT_EQ(run(WorkflowDrafts{}),
            "暂无自动化草稿。让 Agent 用 workflow(action=draft) 或 automation(schedule, draft=true) 起草。");
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  for (int i = 0; i < 25; ++i) store_draft(fmt::format("d{:02}", i), now - 100 + i);
  const std::string list = run(WorkflowDrafts{});
  const std::string footer = "用 `/wf show <id>` 预览；批准需本地桌面或本地会话 `/wf approve <id> confirm`。";
  EXPECT_THAT(list, StartsWith("自动化草稿（最新在前）：\n· `d24` [draft] workflow · 标题 d24 · by coder\n"
                               "· `d23` [draft] workflow · 标题 d23 · by coder\n"));
  EXPECT_THAT(list, HasSubstr("· `d05` [draft] workflow · 标题 d05 · by coder\n" + footer));
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 21) << list;
  EXPECT_FALSE(list.ends_with("\n"));
  EXPECT_EQ(list.find("d04"), std::string::npos) << "the five left out are not mentioned";
}

TEST_F(WorkflowCommandTest, APreviewShowsWavesRunsIssuesAndCutsTheRenderedText) {
  automation::DraftPreview preview;
  preview.draft_id = "p1";
  preview.title = "夜间构建";
  preview.kind = DraftKind::Workflow;
  preview.waves = {{"a"}, {"b", "c"}};
  preview.max_parallel = 2;
  preview.next_runs = {LLONG_MAX};
  preview.diff = automation::DraftDiff{{"b", "c"}, {}, {}, false, true, "nightly"};
  for (int i = 0; i < 30; ++i)
    preview.issues.push_back(tasks::new_validation_issue(tasks::IssueLevel::Warning, "c", fmt::format("f{}", i), "m"));
  preview.definition_text = wf_test_chars(11999, "x") + "字字";
  const std::string text = draft_preview_text(preview);
  EXPECT_THAT(text, StartsWith("📝 草稿 `p1` · 夜间构建 · workflow\n拓扑波次：a | b → c（最大并行 2）\n下次运行：" +
                               std::to_string(LLONG_MAX) + "\n差异：新增节点 b, c；调度变更\n校验：\n  [warning] f0: m\n"));
  EXPECT_THAT(text, HasSubstr("  [warning] f19: m\n\n--- 渲染结果 ---\n"));
  EXPECT_EQ(text.find("f20"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\n--- 渲染结果 ---\n" + wf_test_chars(11999, "x") + "字")) << "cut at 12000 characters";

  // A task draft has no waves, difference or issues; its runs are local times.
  automation::DraftPreview task;
  task.draft_id = "t1";
  task.title = "日报";
  task.kind = DraftKind::Task;
  task.next_runs = {0, 86400};
  task.definition_text = "{}";
  const std::string runs = base::local_time_text_of_unix(0, "%m-%d %H:%M") + " · " +
                           base::local_time_text_of_unix(86400, "%m-%d %H:%M");
  EXPECT_EQ(draft_preview_text(task), "📝 草稿 `t1` · 日报 · task\n下次运行：" + runs + "\n\n--- 渲染结果 ---\n{}");
}

TEST_F(WorkflowCommandTest, ShowPreviewsAStoredDraftAgainstTheInstalledWorkflow) {
  put_workflow("wf-x");
  store_draft("d1", 5);
  const std::string text = run(WorkflowShow{"d1"});
  EXPECT_THAT(text, StartsWith("📝 草稿 `d1` · 标题 d1 · workflow\n拓扑波次：a（最大并行 1）\n"));
  EXPECT_EQ(run(WorkflowShow{"nope"}), "⚠️ 草稿 `nope` 不存在");
  EXPECT_EQ(slash_workflow_command(nullptr, WorkflowShow{"d1"}), text) << "without a session: the loaded configuration";
}

TEST_F(WorkflowCommandTest, ApprovingNeedsALocalSessionAndTheConfirmWord) {
  store_draft("d1", 5);
  const WorkflowApprove bare{"d1", false, true, true};
  const struct {
    const char* what;
    std::function<std::string()> call;
    const char* reply;
  } refusals[] = {
      {"no session", [&] { return slash_workflow_command(nullptr, bare); },
       "⚠️ 批准草稿需要活动本地会话；远程/无头会话只读。"},
      {"a remote chat, before confirm is read", [&] { return run(bare, "telegram:1"); },
       "⚠️ 远程会话不能批准自动化草稿；请到本地桌面操作。"},
      {"a remote chat that confirms", [&] { return run(WorkflowApprove{"d1", true}, "telegram:1"); },
       "⚠️ 远程会话不能批准自动化草稿；请到本地桌面操作。"},
      {"a remote session", [&] {
         session::Session channel;
         channel.remote_session = true;
         return slash_workflow_command(&channel, bare);
       },
       "⚠️ 远程会话不能批准自动化草稿；请到本地桌面操作。"},
      {"no confirm", [&] { return run(bare); },
       "用法：/wf approve d1 confirm [enable] [overwrite]\n`confirm` 为必填确认词；`enable` 保存后启用调度（默认不启用）；"
       "`overwrite` 允许覆盖同名 workflow。"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.call(), r.reply);
    EXPECT_EQ(status_of("d1"), DraftStatus::Draft);
    EXPECT_FALSE(tasks::find_workflow_file("wf-x")) << "nothing applied";
  }
  EXPECT_EQ(run(WorkflowApprove{"d1", true}), "✅ 已应用草稿 `d1` → workflow `wf-x`（调度 未启用）");
  EXPECT_EQ(status_of("d1"), DraftStatus::Applied);
  EXPECT_TRUE(tasks::find_workflow_file("wf-x"));
  EXPECT_EQ(run(WorkflowApprove{"gone", true}), "⚠️ 草稿 `gone` 不存在");
}

TEST_F(WorkflowCommandTest, RejectingNeedsALocalSessionAndIsAudited) {
  store_draft("d1", 5);
  store_draft("done", 5, DraftStatus::Applied);
  EXPECT_EQ(slash_workflow_command(nullptr, WorkflowReject{"d1", "x"}), "⚠️ 拒绝草稿需要活动本地会话；远程/无头会话只读。");
  EXPECT_EQ(run(WorkflowReject{"d1", "x"}, "telegram:1"), "⚠️ 远程会话不能处理自动化草稿；请到本地桌面操作。");
  EXPECT_EQ(status_of("d1"), DraftStatus::Draft);
  EXPECT_EQ(audit(), "");

  EXPECT_EQ(run(WorkflowReject{"d1", "过时"}), "🗑 已拒绝草稿 `d1`");
  EXPECT_EQ(status_of("d1"), DraftStatus::Rejected);
  EXPECT_THAT(audit(), HasSubstr("\"kind\":\"automation_draft_reject\",\"name\":\"d1\""));
  EXPECT_EQ(run(WorkflowReject{"done", ""}), "⚠️ 草稿已应用，不能拒绝");
}

TEST_F(WorkflowCommandTest, RetryNeedsASessionWithAnActiveRun) {
  EXPECT_EQ(slash_workflow_command(nullptr, WorkflowRetry{"n1"}), "⚠️ /wf retry 需要活动会话（请在桌面或远程对话中执行）");
  EXPECT_EQ(run(WorkflowRetry{"n1"}), "⚠️ 当前没有活动工作流");
}

TEST_F(WorkflowCommandTest, InstallingAnswersTheInstallersTextUnchanged) {
  EXPECT_EQ(run(WorkflowInstall{"/nowhere/pack.yaml"}), "找不到包：/nowhere/pack.yaml");
  const fs::path pack = base::data_dir() / "pack.yaml";
  std::ofstream(pack) << "id: packed\nnodes:\n  - id: a\n    agent_id: developer\n    task: 做\n";
  const std::string reply = run(WorkflowInstall{pack.string()});
  EXPECT_FALSE(reply.starts_with("⚠️") || reply.starts_with("找不到")) << reply;
  EXPECT_EQ(run(WorkflowList{}), "工作流：\n· `packed`");
}

// Typed lines through the session's executor and through the session-free dispatch.
TEST_F(WorkflowCommandTest, TypedLinesReachTheCommandAndTheSessionFreeDispatchKeepsInstallsAway) {
  put_workflow("nightly");
  store_draft("d1", 5);
  EXPECT_EQ(run_slash_command(session_, *parse_slash_command("/wf"), std::nullopt), "工作流：\n· `nightly`");
  EXPECT_EQ(run_slash_command(session_, *parse_slash_command("/wf approve d1 confirm"), "telegram:1"),
            "⚠️ 远程会话不能批准自动化草稿；请到本地桌面操作。");
  EXPECT_EQ(run_session_free_command("/workflow"), "工作流：\n· `nightly`");
  EXPECT_EQ(run_session_free_command("/wf install https://example.org/pack.zip"), std::string(kRemoteInstall));
  EXPECT_EQ(run_session_free_command("/wf reject d1 过时"), "⚠️ 拒绝草稿需要活动本地会话；远程/无头会话只读。");
  EXPECT_EQ(run_session_free_command("/wf retry n1"), std::nullopt);
  EXPECT_EQ(status_of("d1"), DraftStatus::Draft);
}

}  // namespace
}  // namespace zelt::slash
