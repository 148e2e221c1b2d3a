#include "ai/team_im/work_item_notice.hpp"

#include <string>

#include <gtest/gtest.h>

#include "ai/team_im/team_im_fixture.hpp"

namespace zelt::team_im {
namespace {

TEST(WorkItemNoticeLines, TheIconFollowsTheActionElseTheStatus) {
  const struct {
    const char* action;
    const char* status;
    const char* icon;
  } cases[] = {
      {"veto", "done", "⛔"},        {"created", "planned", "🆕"},   {"review_pass", "failed", "✅"},
      {"review_fail", "done", "⚠️"}, {"attempt_limit", "done", "⏸"}, {"status", "done", "✅"},
      {"status", "failed", "❌"},    {"handoff", "cancelled", "❌"}, {"status", "review", "🔎"},
      {"status", "blocked", "⏸"},    {"status", "in_progress", "📋"}, {"handoff", "Done", "📋"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.action) + "/" + c.status);
    const auto item = testing::team_im_item("w1", c.status);
    EXPECT_EQ(format_work_item_notice("acme", item, c.action),
              std::string(c.icon) + " [acme/w1] Title w1 → " + c.action + " · role=dev");
  }
}

TEST(WorkItemNoticeLines, TheRoomKeyAndTheNotesFirstCharactersFollow) {
  auto item = testing::team_im_item("w1", "blocked", " design ");
  item.note = "  \n ";
  EXPECT_EQ(format_work_item_notice("acme", item, "status"), "⏸ [acme/design] Title w1 → status · role=dev");
  std::string note;
  for (int i = 0; i < 130; ++i) note += "注";
  item.note = "\t" + note + " ";
  std::string first;
  for (int i = 0; i < 120; ++i) first += "注";
  EXPECT_EQ(format_work_item_notice("acme", item, "status"), "⏸ [acme/design] Title w1 → status · role=dev · " + first);
  item.note = " waiting on w2 ";
  EXPECT_EQ(format_work_item_notice("acme", item, "status"),
            "⏸ [acme/design] Title w1 → status · role=dev · waiting on w2");
}

}  // namespace
}  // namespace zelt::team_im
