// The draft store: which ids name a file, the size limit, listing order and ageing, and the issue
// lines.
#include "ai/tasks/automation/draft_store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/paths.hpp"
#include "base/testing/file_text.hpp"

namespace zelt::tasks {
namespace {

AutomationDraft store_test_draft(std::string id, DraftStatus status, std::int64_t updated_at) {
  AutomationDraft draft;
  draft.id = std::move(id);
  draft.kind = DraftKind::Task;
  draft.title = "t";
  draft.author_agent_id = "assistant";
  draft.created_at = 1;
  draft.updated_at = updated_at;
  draft.status = status;
  draft.definition = nlohmann::json::object();
  return draft;
}

class DraftStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::remove_all(base::data_path("ai/automation-drafts")); }
};

TEST_F(DraftStoreTest, IdsOutsideTheRuleAreRefusedAndNeverLoad) {
  for (const std::string& id : {std::string(65, 'a'), std::string(), std::string("a.b"), std::string("a/b")}) {
    SCOPED_TRACE(id);
    const auto saved = save_automation_draft(store_test_draft(id, DraftStatus::Draft, 1));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, "非法草稿 id");
    EXPECT_FALSE(load_automation_draft(id));
  }
  ASSERT_TRUE(save_automation_draft(store_test_draft(std::string(64, 'a'), DraftStatus::Draft, 1)));
  EXPECT_EQ(load_automation_draft(std::string(64, 'a'))->updated_at, 1);
}

TEST_F(DraftStoreTest, ExactlyTheLimitIsSavedAndOneByteMoreIsNot) {
  AutomationDraft draft = store_test_draft("big", DraftStatus::Draft, 1);
  draft.definition = "";
  const std::size_t bare = automation_draft_to_json(draft).size();
  draft.definition = std::string(kMaxDraftFileBytes - bare, 'x');
  ASSERT_EQ(automation_draft_to_json(draft).size(), kMaxDraftFileBytes);
  EXPECT_TRUE(save_automation_draft(draft));
  draft.definition = std::string(kMaxDraftFileBytes - bare + 1, 'x');
  const auto saved = save_automation_draft(draft);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, "草稿超过 256 KB 上限（实际 256 KB）");
  EXPECT_EQ(load_automation_draft("big")->definition.get<std::string>().size(), kMaxDraftFileBytes - bare);
}

TEST_F(DraftStoreTest, ListingAgesOldDraftsAndSortsNewestFirst) {
  const std::int64_t now = 10'000'000;
  const std::int64_t month = 2592000;
  ASSERT_TRUE(save_automation_draft(store_test_draft("old-open", DraftStatus::Draft, now - month - 1)));
  ASSERT_TRUE(save_automation_draft(store_test_draft("edge-open", DraftStatus::Draft, now - month)));
  ASSERT_TRUE(save_automation_draft(store_test_draft("old-applied", DraftStatus::Applied, now - 31 * 86400)));
  ASSERT_TRUE(save_automation_draft(store_test_draft("old-approved", DraftStatus::Approved, now - 31 * 86400)));
  ASSERT_TRUE(save_automation_draft(store_test_draft("fresh", DraftStatus::Rejected, now - 5)));
  zelt::testing::write_file(base::data_path("ai/automation-drafts/no-status.json"),
                            R"({"id":"no-status","kind":"task","title":"t","author_agent_id":"a","created_at":1,)"
                            R"("updated_at":1,"s)" "pec\":{}}");

  const auto drafts = list_automation_drafts(now);
  std::vector<std::string> ids;
  for (const auto& d : drafts) ids.push_back(d.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"old-open", "fresh", "edge-open", "old-approved"}));
  EXPECT_EQ(drafts.at(0).status, DraftStatus::Stale);
  EXPECT_EQ(load_automation_draft("old-open")->status, DraftStatus::Stale);
  EXPECT_EQ(load_automation_draft("old-open")->updated_at, now);
  EXPECT_EQ(load_automation_draft("edge-open")->status, DraftStatus::Draft);
  EXPECT_FALSE(std::filesystem::exists(*automation_draft_path("old-applied")));
  EXPECT_EQ(load_automation_draft("old-approved")->status, DraftStatus::Approved);
}

// Drafts of one `updated_at` come out in the order the folder lists their files.
TEST_F(DraftStoreTest, EqualTimesKeepTheFolderOrder) {
  for (const char* id : {"m", "b", "x", "a", "k"}) ASSERT_TRUE(save_automation_draft(store_test_draft(id, DraftStatus::Draft, 7)));
  std::vector<std::string> folder_order;
  for (const auto& entry : std::filesystem::directory_iterator(base::data_path("ai/automation-drafts")))
    folder_order.push_back(entry.path().stem().string());
  std::vector<std::string> listed;
  for (const auto& draft : list_automation_drafts(10)) listed.push_back(draft.id);
  EXPECT_EQ(listed, folder_order);
}

// Each failing step of a replacement names itself; the old file stays.
TEST_F(DraftStoreTest, ReplacementFailuresNameTheirStep) {
  const std::filesystem::path root = base::data_path("ai/automation-drafts");
  zelt::testing::write_file(root / "plain-file", "x");
  zelt::testing::write_file(root / "folder" / "inside", "x");
  const struct {
    std::filesystem::path path;
    std::string prefix;
  } cases[] = {
      {root / "plain-file" / "d.json", "创建目录失败: "},
      // The target's name fits a file name, the temporary name made from it does not.
      {root / (std::string(240, 'n') + ".json"), "创建临时文件失败: "},
      {root / "folder", "替换文件失败: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    const auto replaced = atomic_replace_file(c.path, "{}");
    ASSERT_FALSE(replaced);
    EXPECT_TRUE(replaced.error().message.starts_with(c.prefix)) << replaced.error().message;
  }
  EXPECT_EQ(atomic_replace_file(root / "..", "{}").error().message, "非法文件名");
  EXPECT_EQ(zelt::testing::read_file(root / "folder" / "inside"), "x");
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(root)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"folder", "plain-file"}));
}

TEST(DraftIssueText, LinesWithAndWithoutFieldAndFix) {
  const ValidationIssue budget =
      new_validation_issue(IssueLevel::Warning, "task_budget_unlimited", "budget", "未设置每日预算");
  ValidationIssue fixed = new_validation_issue(IssueLevel::Error, "c", "", "消息");
  EXPECT_EQ(format_validation_issue(budget), "[warning] budget : 未设置每日预算");
  EXPECT_EQ(format_validation_issue(fixed), "[error] : 消息");
  fixed.fix = "改";
  EXPECT_EQ(issues_to_text({budget, fixed}), "[warning] budget : 未设置每日预算\n[error] : 消息（改）");
  EXPECT_TRUE(has_error_issue({budget, fixed}));
  EXPECT_FALSE(has_error_issue({budget}));
}

}  // namespace
}  // namespace zelt::tasks
