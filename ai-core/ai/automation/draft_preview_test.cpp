// Previewing drafts: the waves of a workflow, the coming run times, the change against the stored
// workflow, and the preview of stored drafts of both kinds with its refusals.
#include "ai/automation/draft_preview.hpp"

#include <gtest/gtest.h>

#include "ai/automation/automation_testing.hpp"
#include "ai/automation/draft_creation.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/tasks/automation/draft_store.hpp"

namespace zelt::automation {
namespace {

namespace s = tasks::task_schedule;

tasks::WorkflowFileNode preview_test_node(std::string id, std::vector<std::string> deps = {}) {
  return tasks::WorkflowFileNode{std::move(id), "developer", "做", std::move(deps), false, 0, {}};
}

using Waves = std::vector<std::vector<std::string>>;

TEST(DraftPreviewWaves, NodesRunOnceAllTheirDependenciesRan) {
  const struct {
    const char* name;
    std::vector<tasks::WorkflowFileNode> nodes;
    Waves waves;
  } cases[] = {
      {"diamond",
       {preview_test_node("a"), preview_test_node("b", {"a"}), preview_test_node("c", {"a"}),
        preview_test_node("d", {"b", "c"})},
       {{"a"}, {"b", "c"}, {"d"}}},
      {"a cycle and an unknown id stay out",
       {preview_test_node("x", {"y"}), preview_test_node("y", {"x"}), preview_test_node("z", {"ghost"}),
        preview_test_node("free")},
       {{"free"}}},
      {"none", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(workflow_waves(tasks::WorkflowFile{"w", "", c.nodes, std::nullopt}), c.waves);
  }
}

TEST(DraftPreviewRuns, UpToFiveEachAfterTheOneBefore) {
  const std::int64_t now = 1'800'000'000;
  EXPECT_EQ(upcoming_run_times(tasks::TaskSchedule{s::Interval{60}}, now),
            (std::vector<std::int64_t>{now + 3600, now + 7200, now + 10800, now + 14400, now + 18000}));
  EXPECT_EQ(upcoming_run_times(tasks::TaskSchedule{s::Once{now + 10, std::nullopt}}, now),
            std::vector<std::int64_t>{now + 10});
  EXPECT_TRUE(upcoming_run_times(tasks::TaskSchedule{s::Once{now, std::nullopt}}, now).empty());
}

TEST(DraftPreviewDiff, AddedRemovedChangedAndTheWorkflowFields) {
  tasks::WorkflowFile stored{"w", "old", {preview_test_node("a"), preview_test_node("b"), preview_test_node("gone")},
                             tasks::WorkflowSchedule{"0 9 * * *", std::nullopt, true}};
  tasks::WorkflowFile proposed{"w", "old", {preview_test_node("new"), preview_test_node("b"), preview_test_node("a")},
                               tasks::WorkflowSchedule{"0 9 * * *", "ops", false}};
  proposed.nodes[1].retry = 2;
  EXPECT_EQ(diff_workflows(stored, proposed), (DraftDiff{{"new"}, {"gone"}, {"b"}, false, false, "w"}));
  proposed.description = "new";
  proposed.schedule->cron = "0 10 * * *";
  EXPECT_EQ(diff_workflows(stored, proposed), (DraftDiff{{"new"}, {"gone"}, {"b"}, true, true, "w"}));
  proposed.schedule.reset();
  EXPECT_TRUE(diff_workflows(stored, proposed).schedule_changed);
}

class DraftPreviewTest : public testing::AutomationTest {
 protected:
  config::AiConfig config_;
};

TEST_F(DraftPreviewTest, AWorkflowDraftWithItsBase) {
  put_workflow("nightly.yaml", "id: nightly\ndescription: 旧\nnodes:\n  - id: a\n    agent_id: developer\n    task: 做\n");
  tasks::WorkflowFile proposed{"nightly", "新", {preview_test_node("a"), preview_test_node("b", {"a"}),
                                                  preview_test_node("c", {"a"})},
                               tasks::WorkflowSchedule{"0 9 * * *", std::nullopt, true}};
  const auto draft = create_workflow_draft(config_, std::nullopt, "coder", proposed, std::nullopt);
  ASSERT_TRUE(draft) << draft.error().message;
  ASSERT_TRUE(draft->base);

  const std::int64_t now = 1'800'000'000;
  const auto preview = preview_automation_draft(config_, draft->id, now);
  ASSERT_TRUE(preview) << preview.error().message;
  EXPECT_EQ(preview->title, "新");
  EXPECT_EQ(preview->kind, tasks::DraftKind::Workflow);
  EXPECT_EQ(preview->waves, (Waves{{"a"}, {"b", "c"}}));
  EXPECT_EQ(preview->max_parallel, 2u);
  ASSERT_EQ(preview->next_runs.size(), 5u);
  EXPECT_GT(preview->next_runs.front(), now);
  EXPECT_EQ(preview->next_runs.back() - preview->next_runs.front(), 4 * 86400);
  EXPECT_TRUE(preview->issues.empty());
  EXPECT_EQ(preview->diff, (DraftDiff{{"b", "c"}, {}, {}, true, true, "nightly"}));
  EXPECT_EQ(tasks::parse_workflow_text(preview->definition_text, "x"), proposed);

  // The stored file gone, the preview has no diff.
  std::filesystem::remove(tasks::workflows_dir() / "nightly.yaml");
  EXPECT_FALSE(preview_automation_draft(config_, draft->id, now)->diff);
}

TEST_F(DraftPreviewTest, ATaskDraftShowsItsDefaults) {
  tasks::NewTaskSpec task = task_named("日报");
  task.agent_id = "assistant";
  const auto draft = create_task_draft(config_, std::nullopt, "coder", task);
  ASSERT_TRUE(draft) << draft.error().message;
  const auto preview = preview_automation_draft(config_, draft->id, 1'800'000'000);
  ASSERT_TRUE(preview) << preview.error().message;
  EXPECT_TRUE(preview->waves.empty());
  EXPECT_EQ(preview->max_parallel, 1u);
  EXPECT_EQ(preview->next_runs.size(), 5u);
  EXPECT_FALSE(preview->diff);
  EXPECT_EQ(preview->issues.size(), 1u);
  EXPECT_NE(preview->definition_text.find("\n  \"max_retries\": "), std::string::npos) << preview->definition_text;
}

TEST_F(DraftPreviewTest, Refusals) {
  EXPECT_EQ(preview_automation_draft(config_, "missing", 0).error().message, "草稿 `missing` 不存在");
  for (const auto kind : {tasks::DraftKind::Task, tasks::DraftKind::Workflow}) {
    auto draft = new_automation_draft(kind, "t", "a", std::nullopt, nlohmann::json::array({1}), std::nullopt, {});
    ASSERT_TRUE(tasks::save_automation_draft(draft));
    const auto refused = preview_automation_draft(config_, draft.id, 0);
    ASSERT_FALSE(refused);
    const std::string start = std::string("草稿 ") + tasks::kDraftDefinitionKey +
                              (kind == tasks::DraftKind::Task ? " 不是合法任务: " : " 不是合法 WorkflowFile: ");
    EXPECT_TRUE(refused.error().message.starts_with(start)) << refused.error().message;
  }
}

}  // namespace
}  // namespace zelt::automation
