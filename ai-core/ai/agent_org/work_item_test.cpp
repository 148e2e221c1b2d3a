#include "ai/agent_org/work_item.hpp"

#include <gtest/gtest.h>

namespace zelt::agent_org {
namespace {

WorkItem work_item_with(std::optional<std::string> team, std::string id, std::string status) {
  WorkItem item;
  item.team_id = std::move(team);
  item.id = std::move(id);
  item.status = std::move(status);
  return item;
}

TEST(OpenWorkItemLines, EveryItemNotExactlyDoneInOrder) {
  EXPECT_TRUE(open_work_item_lines({}).empty());
  const std::vector<WorkItem> done = {work_item_with("t", "a", "done"), work_item_with(std::nullopt, "b", "done")};
  EXPECT_TRUE(open_work_item_lines(done).empty());

  const std::vector<WorkItem> items = {
      work_item_with("backend", "w1", "in_progress"), work_item_with(std::nullopt, "w2", "todo"),
      work_item_with("t", "w3", "done"),               work_item_with("t", "w4", "Done"),
      work_item_with("t", "w5", " done"),
  };
  EXPECT_EQ(open_work_item_lines(items),
            (std::vector<std::string>{"backend/w1（in_progress）", "?/w2（todo）", "t/w4（Done）", "t/w5（ done）"}));
}

}  // namespace
}  // namespace zelt::agent_org
