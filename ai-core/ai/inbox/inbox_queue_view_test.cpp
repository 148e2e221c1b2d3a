// The queue view of two inboxes merged into one: counters summed, the eight oldest items kept in
// a stable order; and the withdrawal of a waiting message that the view offers.
#include "ai/inbox/inbox_queue_view.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/inbox/test_support.hpp"

namespace zelt::inbox {
namespace {

InboxQueueItem inbox_view_item(std::string id, std::uint64_t created, std::string text = "") {
  InboxQueueItem item;
  item.id = std::move(id);
  item.created_at_unix_ms = created;
  item.text = std::move(text);
  return item;
}

std::vector<std::string> inbox_view_ids(const InboxQueueView& view) {
  std::vector<std::string> ids;
  for (const auto& item : view.items) ids.push_back(item.id);
  return ids;
}

TEST(InboxQueueView, MergingKeepsTheEightOldestAndSumsTheCounters) {
  InboxQueueView target{{}, 1, 2, 3, 4, 5, 6};
  for (std::uint64_t t : {60, 10, 50, 30, 110, 90}) target.items.push_back(inbox_view_item(fmt::format("t{}", t), t));
  InboxQueueView other{{}, 10, 20, 30, 40, 50, 60};
  for (std::uint64_t t : {20, 100, 40, 80, 70}) other.items.push_back(inbox_view_item(fmt::format("o{}", t), t));
  merge_queue_views(target, other);
  EXPECT_EQ(inbox_view_ids(target), (std::vector<std::string>{"t10", "o20", "t30", "o40", "t50", "t60", "o70", "o80"}));
  EXPECT_EQ(target.pending, 11u);
  EXPECT_EQ(target.claimed, 22u);
  EXPECT_EQ(target.consumed, 33u);
  EXPECT_EQ(target.discarded, 44u);
  EXPECT_EQ(target.pending_steer, 55u);
  EXPECT_EQ(target.claimed_steer, 66u);
}

TEST(InboxQueueView, ItemsOfOneMillisecondAreOrderedByIdAndStayStable) {
  InboxQueueView target;
  target.items = {inbox_view_item("b", 5, "first b"), inbox_view_item("ab", 5), inbox_view_item("a", 7)};
  InboxQueueView other;
  other.items = {inbox_view_item("b", 5, "second b"), inbox_view_item("a", 5), inbox_view_item("B", 5)};
  merge_queue_views(target, std::move(other));
  EXPECT_EQ(inbox_view_ids(target), (std::vector<std::string>{"B", "a", "ab", "b", "b", "a"}));
  EXPECT_EQ(target.items[3].text, "first b");
  EXPECT_EQ(target.items[4].text, "second b");

  InboxQueueView empty;
  merge_queue_views(empty, InboxQueueView{});
  EXPECT_EQ(empty, InboxQueueView{});
}

class InboxViewDiscardTest : public testing::InboxTest {};

TEST_F(InboxViewDiscardTest, DiscardingTwiceFindsTheEntryClosed) {
  InboxStore store = open();
  const InboxEntry entry = enqueue(store, "撤回这条");
  ASSERT_TRUE(discard_inbox_entry(store, entry.id, "steer_ttl_expired"));
  auto twice = discard_inbox_entry(store, entry.id, "steer_ttl_expired");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().text(), "inbox entry is not pending: " + entry.id);
  EXPECT_EQ(journal_lines(store).size(), 2u);
  EXPECT_EQ(open().entries.at(entry.id).discard_reason, "steer_ttl_expired");
}

}  // namespace
}  // namespace zelt::inbox
