// The review of drafts on a real draft store and execution audit: the difference line, and the
// rejection with what it keeps and what it refuses.
#include "ai/automation/draft_review.hpp"

#include <chrono>

#include <gtest/gtest.h>

#include "ai/automation/automation_testing.hpp"
#include "ai/sandbox/exec_audit.hpp"
#include "ai/tasks/automation/draft_store.hpp"

namespace zelt::automation {
namespace {

using tasks::AutomationDraft;
using tasks::DraftStatus;

TEST(DraftDifferenceText, NamesThePartsThatChangedInTheirOrder) {
  const struct {
    const char* what;
    DraftDiff diff;
    const char* text;
  } cases[] = {
      {"nothing", {{}, {}, {}, false, false, "nightly"}, "与现有 `nightly` 无结构差异"},
      {"two added and the schedule", {{"a", "b"}, {}, {}, false, true, "nightly"}, "新增节点 a, b；调度变更"},
      {"everything",
       {{"a"}, {"gone"}, {"b", "c"}, true, true, "w"},
       "新增节点 a；删除节点 gone；修改节点 b, c；描述变更；调度变更"},
      {"only the description", {{}, {}, {}, true, false, "w"}, "描述变更"},
      {"only removed", {{}, {"x"}, {}, false, false, "w"}, "删除节点 x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(describe_draft_difference(c.diff), c.text);
  }
}

class DraftRejectTest : public testing::AutomationTest {
 protected:
  static void store_draft(const std::string& id, DraftStatus status) {
    AutomationDraft draft;
    draft.id = id;
    draft.title = id;
    draft.author_agent_id = "assistant";
    draft.created_at = draft.updated_at = 1;
    draft.status = status;
    draft.definition = nlohmann::json::object();
    ASSERT_TRUE(tasks::save_automation_draft(draft));
  }
  static base::WallClock at(std::int64_t secs) {
    return [secs] { return base::WallTime(std::chrono::seconds(secs)); };
  }
  static std::string audit() {
    const auto path = sandbox::exec_audit_path();
    return std::filesystem::exists(path) ? read_file(path) : std::string();
  }
};

TEST_F(DraftRejectTest, RejectingKeepsTheTrimmedReasonAndTimeAndAgainReplacesThem) {
  store_draft("d1", DraftStatus::Draft);
  ASSERT_TRUE(reject_automation_draft("d1", " \t过时\u3000", at(1000)));
  auto draft = tasks::load_automation_draft("d1");
  ASSERT_TRUE(draft);
  EXPECT_EQ(draft->status, DraftStatus::Rejected);
  EXPECT_EQ(draft->reject_reason, "过时");
  EXPECT_EQ(draft->updated_at, 1000);
  EXPECT_NE(audit().find(R"("detail":"过时","kind":"automation_draft_reject","name":"d1")"), std::string::npos)
      << audit();

  ASSERT_TRUE(reject_automation_draft("d1", "重复", at(2000)));
  draft = tasks::load_automation_draft("d1");
  EXPECT_EQ(draft->status, DraftStatus::Rejected);
  EXPECT_EQ(draft->reject_reason, "重复");
  EXPECT_EQ(draft->updated_at, 2000);
}

TEST_F(DraftRejectTest, AnAppliedOrMissingDraftIsRefusedAndNothingIsWritten) {
  store_draft("done", DraftStatus::Applied);
  const std::string before = read_file(*tasks::automation_draft_path("done"));
  const struct {
    const char* id;
    const char* error;
  } cases[] = {
      {"done", "草稿已应用，不能拒绝"},
      {"nope", "草稿 `nope` 不存在"},
      {"../done", "草稿 `../done` 不存在"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto rejected = reject_automation_draft(c.id, "why", at(1000));
    ASSERT_FALSE(rejected.has_value());
    EXPECT_EQ(rejected.error().message, c.error);
  }
  EXPECT_EQ(read_file(*tasks::automation_draft_path("done")), before);
  EXPECT_EQ(audit().find("automation_draft_reject"), std::string::npos);
}

}  // namespace
}  // namespace zelt::automation
