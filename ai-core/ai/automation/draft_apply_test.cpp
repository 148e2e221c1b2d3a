// Applying drafts on a real draft store, task store and workflow folder: refusals before and
// after the status check, the forced fields of task drafts, stale bases, overwrites with their
// backups, and schedules kept or dropped.
#include "ai/automation/draft_apply.hpp"

#include <gtest/gtest.h>

#include "ai/automation/automation_testing.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/tasks/automation/draft_store.hpp"
#include "base/hash.hpp"

namespace zelt::automation {
namespace {

namespace fs = std::filesystem;
using tasks::AutomationDraft;
using tasks::DraftKind;
using tasks::DraftStatus;

const nlohmann::json kApplyTaskDefinition = {
    {"name", "日报"},         {"agent_id", "assistant"},   {"prompt", "写日报"},   {"interval_minutes", 30},
    {"schedule", {{"kind", "interval"}, {"minutes", 30}}}, {"run_on_create", true}, {"catch_up", "skip"},
    {"notify", {"status_bar"}}, {"notify_target", nullptr}, {"triggers", nlohmann::json::array()},
    {"max_retries", 1},       {"timeout_secs", 600},       {"budget", {{"max_tokens", 1000}}}};

nlohmann::json apply_test_workflow(const std::string& id, bool scheduled = true) {
  nlohmann::json workflow = {{"id", id}, {"nodes", {{{"id", "a"}, {"agent_id", "developer"}, {"task", "构建"}}}}};
  if (scheduled) workflow["schedule"] = {{"cron", "0 9 * * *"}, {"enabled", false}};
  return workflow;
}

class DraftApplyTest : public testing::AutomationTest {
 protected:
  static void store_draft(const std::string& id, DraftKind kind, nlohmann::json definition,
                          DraftStatus status = DraftStatus::Draft) {
    AutomationDraft draft;
    draft.id = id;
    draft.kind = kind;
    draft.title = id;
    draft.author_agent_id = "assistant";
    draft.created_at = draft.updated_at = 1;
    draft.status = status;
    draft.definition = std::move(definition);
    ASSERT_TRUE(tasks::save_automation_draft(draft));
  }
  Result<DraftApplyResult> apply(const std::string& id, bool enable, bool overwrite = false) {
    return apply_automation_draft(config_, id, DraftApplyOptions{ApplySource::LocalCli, enable, overwrite});
  }
  static std::string audit() { return read_file(base::data_path("ai/exec_audit.jsonl")); }
  static std::size_t versions(const std::string& stem) {
    const fs::path folder = base::data_path("ai/workflow-versions") / stem;
    return fs::exists(folder) ? static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {})) : 0;
  }
  config::AiConfig config_;
};

TEST_F(DraftApplyTest, RefusedBeforeTheStatusCheckLeaveNoAudit) {
  store_draft("rejected", DraftKind::Task, kApplyTaskDefinition, DraftStatus::Rejected);
  EXPECT_EQ(apply("rejected", true).error().message, "草稿已被拒绝，不能应用");
  EXPECT_EQ(apply("ghost", true).error().message, "草稿 `ghost` 不存在");
  EXPECT_FALSE(fs::exists(base::data_path("ai/exec_audit.jsonl")));
}

TEST_F(DraftApplyTest, ATaskDraftBecomesATaskOnceWithoutRunningOnCreation) {
  store_draft("task", DraftKind::Task, kApplyTaskDefinition);
  const auto applied = apply("task", false);
  ASSERT_TRUE(applied) << applied.error().message;
  const auto store = tasks::load_task_store();
  ASSERT_EQ(store.tasks.size(), 1u);
  const tasks::AiTask& task = store.tasks.at(0);
  EXPECT_EQ(*applied, (DraftApplyResult{"task", task.id, DraftKind::Task, false}));
  EXPECT_FALSE(task.run_on_create);
  EXPECT_FALSE(task.enabled);
  EXPECT_EQ(task.automation_source, "agent_draft");
  EXPECT_GT(*task.next_run_at, static_cast<std::int64_t>(base::unix_now_secs()) + 60) << "from the schedule";
  const auto draft = tasks::load_automation_draft("task");
  EXPECT_EQ(draft->status, DraftStatus::Applied);
  EXPECT_EQ(draft->applied_target_id, task.id);
  EXPECT_NE(audit().find("\"detail\":\"task=" + task.id + " enabled=false\""), std::string::npos);
  EXPECT_NE(audit().find("source=local_cli enable=false overwrite=false ok=true"), std::string::npos);

  const std::string audit_before = audit();
  const auto again = apply("task", true);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->target_id, task.id);
  EXPECT_TRUE(again->enabled);
  EXPECT_EQ(tasks::load_task_store().tasks.size(), 1u);
  EXPECT_EQ(audit(), audit_before) << "an applied draft writes nothing";
}

TEST_F(DraftApplyTest, ATooShortIntervalIsRefusedWithTheIssuesRecorded) {
  nlohmann::json definition = kApplyTaskDefinition;
  definition["schedule"]["minutes"] = 3;
  store_draft("short", DraftKind::Task, definition);
  const auto refused = apply("short", true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "草稿校验未通过：\n[error] schedule : interval 不能小于 5 分钟\n"
            "[warning] run_on_create : 草稿批准后不会立即运行；run_on_create 将被忽略");
  const auto draft = tasks::load_automation_draft("short");
  EXPECT_EQ(draft->status, DraftStatus::Draft);
  EXPECT_EQ(draft->apply_error, refused.error().message);
  EXPECT_EQ(draft->validation.issues.size(), 2u);
  EXPECT_GT(draft->validation.checked_at, 0);
  EXPECT_TRUE(draft->approved_at);
  EXPECT_TRUE(tasks::load_task_store().tasks.empty());
  EXPECT_NE(audit().find("ok=false"), std::string::npos);
}

TEST_F(DraftApplyTest, ExistingWorkflowsStaleBasesOverwritesAndBackups) {
  const fs::path json = put_workflow("build.json", R"({"id":"build","nodes":[]})");
  store_draft("no-overwrite", DraftKind::Workflow, apply_test_workflow("build"));
  EXPECT_EQ(apply("no-overwrite", true).error().message,
            "工作流 `build` 已存在；请确认覆盖后重试（桌面勾选覆盖 / 命令加 overwrite）");

  AutomationDraft stale = *tasks::load_automation_draft("no-overwrite");
  stale.id = "stale";
  stale.base = tasks::DraftBase{DraftKind::Workflow, "build", base::sha256_hex("older bytes")};
  ASSERT_TRUE(tasks::save_automation_draft(stale));
  EXPECT_EQ(apply("stale", true, true).error().message,
            "现有工作流在起草后已变化（base hash 不匹配）；请重新起草或刷新草稿");
  EXPECT_EQ(tasks::load_automation_draft("stale")->status, DraftStatus::Stale);
  EXPECT_TRUE(fs::exists(json));
  EXPECT_EQ(versions("build"), 0u);

  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    const std::string id = "over" + std::to_string(i);
    store_draft(id, DraftKind::Workflow, apply_test_workflow(" build "));
    const auto applied = apply(id, true, true);
    ASSERT_TRUE(applied) << applied.error().message;
    EXPECT_EQ(applied->target_id, "build");
  }
  EXPECT_FALSE(fs::exists(json)) << "the .json file of the stem is replaced by the .yaml one";
  EXPECT_EQ(versions("build"), 10u);
  const auto written = tasks::load_workflow("build");
  ASSERT_TRUE(written);
  EXPECT_EQ(written->schedule, (tasks::WorkflowSchedule{"0 9 * * *", std::nullopt, true}));
  const auto* mirror = tasks::find_task_by_id(tasks::load_task_store().tasks, "wf-schedule-build");
  ASSERT_NE(mirror, nullptr);
  EXPECT_TRUE(mirror->enabled);
  EXPECT_NE(audit().find("workflow=build enabled=true"), std::string::npos);
}

TEST_F(DraftApplyTest, ADefinitionOfTheWrongShapeIsRecordedInTheDraft) {
  store_draft("shapeless", DraftKind::Workflow, 5);
  const auto refused = apply("shapeless", true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, std::string("草稿 ") + tasks::kDraftDefinitionKey +
                                         " 不是合法 WorkflowFile: invalid type: integer `5`, expected struct WorkflowFile");
  EXPECT_EQ(tasks::load_automation_draft("shapeless")->apply_error, refused.error().message);
}

TEST_F(DraftApplyTest, WithoutEnableTheScheduleIsDropped) {
  store_draft("quiet", DraftKind::Workflow, apply_test_workflow("中文"));
  const auto applied = apply("quiet", false);
  ASSERT_TRUE(applied) << applied.error().message;
  EXPECT_EQ(applied->target_id, "--");
  const auto written = tasks::load_workflow("--");
  ASSERT_TRUE(written);
  EXPECT_EQ(written->id, "--");
  EXPECT_FALSE(written->schedule);
  EXPECT_TRUE(tasks::load_task_store().tasks.empty());
}

}  // namespace
}  // namespace zelt::automation
