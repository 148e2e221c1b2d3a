// Creating drafts on a real draft folder and workflow folder: refusals with every issue, the base
// found on disk, titles, the cap of 128 drafts, the size limit, the stored key order and the audit
// line.
#include "ai/automation/draft_creation.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "ai/automation/automation_testing.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/tasks/automation/draft_store.hpp"
#include "base/hash.hpp"
#include "base/utf8.hpp"

namespace zelt::automation {
namespace {

using tasks::AutomationDraft;
using tasks::DraftStatus;

base::WallClock creation_test_clock(std::int64_t secs) {
  return [secs] { return base::WallTime(std::chrono::seconds(secs)); };
}

tasks::WorkflowFile creation_test_workflow(std::string id, std::vector<std::string> gates = {}) {
  return tasks::WorkflowFile{std::move(id), "", {{"a", "developer", "构建", {}, false, 0, std::move(gates)}}, std::nullopt};
}

class DraftCreationTest : public testing::AutomationTest {
 protected:
  Result<AutomationDraft> create(const tasks::WorkflowFile& workflow, std::optional<std::string> title = std::nullopt,
                                 std::optional<tasks::DraftBase> base = std::nullopt) {
    return create_workflow_draft(config_, std::move(title), "coder", workflow, std::move(base), clock_);
  }
  static std::size_t stored_drafts() {
    const auto folder = base::data_path("ai/automation-drafts");
    return std::filesystem::exists(folder)
               ? static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}))
               : 0;
  }
  static void store_plain(std::string id, DraftStatus status, std::int64_t updated_at) {
    auto draft = new_automation_draft(tasks::DraftKind::Task, "t", "a", std::nullopt, nlohmann::json::object(),
                                      std::nullopt, {}, creation_test_clock(updated_at));
    draft.id = std::move(id);
    draft.status = status;
    ASSERT_TRUE(tasks::save_automation_draft(draft));
  }
  config::AiConfig config_;
  base::WallClock clock_ = creation_test_clock(1'800'000'000);
};

TEST_F(DraftCreationTest, AnErrorRefusesWithEveryIssueAndWarningsAloneAreStored) {
  auto broken = creation_test_workflow("w", {"../up.txt", "/abs.txt"});
  broken.nodes[0].agent_id = "nobody";
  const auto refused = create(broken);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "草稿校验未通过：\n[error] nodes.a.agent_id : 未知 Agent `nobody`\n"
            "[warning] nodes.a.output_gates : gates 路径 `../up.txt` 为绝对路径或含 `..`，无人值守前请确认\n"
            "[warning] nodes.a.output_gates : gates 路径 `/abs.txt` 为绝对路径或含 `..`，无人值守前请确认");
  EXPECT_EQ(stored_drafts(), 0u);

  const auto created = create(creation_test_workflow("w", {"../up.txt", "/abs.txt"}));
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_EQ(created->id.size(), 36u);
  EXPECT_EQ(created->status, DraftStatus::Draft);
  EXPECT_EQ(created->created_at, 1'800'000'000);
  EXPECT_EQ(created->updated_at, 1'800'000'000);
  EXPECT_EQ(created->validation.checked_at, 1'800'000'000);
  EXPECT_EQ(created->validation.issues.size(), 2u);
  EXPECT_EQ(draft_warning_count(*created), 2u);
  EXPECT_FALSE(created->base);
  EXPECT_EQ(tasks::load_automation_draft(created->id), *created);
  EXPECT_EQ(record::from_json<tasks::WorkflowFile>(created->definition), creation_test_workflow("w", {"../up.txt", "/abs.txt"}));
}

TEST_F(DraftCreationTest, TheBaseIsTheStoredFileThatWouldBeReplaced) {
  put_workflow("only-yml.yml", "id: only-yml\n");
  put_workflow("both.yml", "id: both\n# yml\n");
  put_workflow("both.yaml", "id: both\n# yaml\n");
  const struct {
    std::string id;
    std::optional<std::string> hashed;  // the text whose hash the base carries; none: no base
  } cases[] = {{"only-yml", "id: only-yml\n"}, {" both ", "id: both\n# yaml\n"}, {"fresh", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto created = create(creation_test_workflow(c.id));
    ASSERT_TRUE(created) << created.error().message;
    if (!c.hashed) {
      EXPECT_FALSE(created->base);
      continue;
    }
    EXPECT_EQ(created->base, (tasks::DraftBase{tasks::DraftKind::Workflow, std::string(base::trim_unicode_space(c.id)),
                                               base::sha256_hex(*c.hashed)}));
  }
  const tasks::DraftBase given{tasks::DraftKind::Workflow, "other", std::string(64, 'a')};
  EXPECT_EQ(create(creation_test_workflow("both"), std::nullopt, given)->base, given);
}

TEST_F(DraftCreationTest, Titles) {
  const struct {
    std::optional<std::string> title;
    std::string id;
    std::string description;
    std::string expected;
  } cases[] = {
      {" 发布流程 ", "w", "描述", "发布流程"},
      {"  ", "w", " 描述 ", " 描述 "},
      {std::nullopt, " w ", "  ", "Workflow w"},
      {std::nullopt, "w", std::string(200, 'd'), std::string(80, 'd')},
      {std::nullopt, "w", std::string(100, 'd').replace(0, 3, "长"), "长" + std::string(79, 'd')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    auto workflow = creation_test_workflow(c.id);
    workflow.description = c.description;
    const auto created = create(workflow, c.title);
    ASSERT_TRUE(created) << created.error().message;
    EXPECT_EQ(created->title, c.expected);
  }
}

TEST_F(DraftCreationTest, AtTheCapOnlyFinishedDraftsMakeRoom) {
  for (int i = 0; i < 127; ++i) store_plain("open-" + std::to_string(i), DraftStatus::Draft, 1'799'999'000 + i);
  store_plain("approved", DraftStatus::Approved, 1);
  const auto full = create(creation_test_workflow("w"));
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message, "草稿数量已达上限 128；请先在桌面「自动化草稿」中清理旧草稿");
  EXPECT_EQ(stored_drafts(), 128u);

  std::filesystem::remove(*tasks::automation_draft_path("approved"));
  store_plain("applied", DraftStatus::Applied, 1'799'999'999);
  const auto created = create(creation_test_workflow("w"));
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_FALSE(tasks::load_automation_draft("applied"));
  EXPECT_TRUE(tasks::load_automation_draft("open-0"));
  EXPECT_EQ(stored_drafts(), 128u);
}

TEST_F(DraftCreationTest, TooLargeADraftIsRefusedWithItsSize) {
  auto draft = new_automation_draft(tasks::DraftKind::Workflow, "t", "a", std::nullopt, "", std::nullopt, {}, clock_);
  const std::size_t bare = tasks::automation_draft_to_json(draft).size();
  draft.definition = std::string(300'000 - bare, 'x');
  ASSERT_EQ(tasks::automation_draft_to_json(draft).size(), 300'000u);
  const auto refused = create_automation_draft(draft, clock_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "草稿超过 256 KB 上限（实际 292 KB）");
  EXPECT_EQ(stored_drafts(), 0u);
}

// The file carries the sixteen keys in their order; the audit line names the draft and masks the
// title's secret.
TEST_F(DraftCreationTest, TheStoredKeysInOrderAndTheAuditLine) {
  const tasks::testing::MaskedSecret masked("sk-creation-secret");
  const auto created = create(creation_test_workflow("w"), "部署 sk-creation-secret");
  ASSERT_TRUE(created) << created.error().message;
  const auto stored =
      nlohmann::ordered_json::parse(read_file(*tasks::automation_draft_path(created->id)));
  std::vector<std::string> keys;
  for (const auto& [key, value] : stored.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "kind", "title", "author_agent_id", "conversation_id", "created_at",
                                            "updated_at", "status", "base", tasks::kDraftDefinitionKey, "validation",
                                            "approved_at", "applied_at", "applied_target_id", "apply_error",
                                            "reject_reason"}));
  EXPECT_TRUE(stored.at("conversation_id").is_null());
  const auto audit = nlohmann::json::parse(read_file(base::data_path("ai/exec_audit.jsonl")));
  EXPECT_EQ(audit.at("kind"), "automation_draft_create");
  EXPECT_EQ(audit.at("name"), created->id);
  EXPECT_EQ(audit.at("detail"), "kind=workflow author=coder title=部署 sk-****");
}

TEST_F(DraftCreationTest, TaskDrafts) {
  tasks::NewTaskSpec task = task_named("日报");
  task.agent_id = "nobody";
  const auto refused = create_task_draft(config_, std::nullopt, "coder", task, clock_);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("草稿校验未通过：\n[error] agent_id : 未知 Agent `nobody`"))
      << refused.error().message;

  task.agent_id = "assistant";
  const auto created = create_task_draft(config_, " ", "coder", task, clock_);
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_EQ(created->kind, tasks::DraftKind::Task);
  EXPECT_EQ(created->title, "日报");
  EXPECT_EQ(draft_warning_count(*created), 1u);  // no budget
  EXPECT_EQ(tasks::new_task_spec_from_value(created->definition), task);
}

}  // namespace
}  // namespace zelt::automation
