#include "memory-store/worklog.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "memory-store/store_testing.hpp"

namespace zelt::memory_store {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class WorklogTest : public testing::StoreTest {};

TEST_F(WorklogTest, RecentRowsOfAProjectComeBackOldestFirst) {
  ASSERT_TRUE(add_worklog(store(), "a", "p1", 1, 3, "one", 100));
  ASSERT_TRUE(add_worklog(store(), "a", "", 4, 6, "two", 200));
  ASSERT_TRUE(add_worklog(store(), "a", "p2", 7, 9, "three", 300));
  ASSERT_TRUE(add_worklog(store(), "a", "p1", 10, 12, "four", 400));
  ASSERT_TRUE(add_worklog(store(), "b", "p1", 1, 1, "other agent", 500));
  const auto summaries = [&](std::string_view project, std::int64_t limit) {
    auto entries = recent_worklog_for_project(store(), "a", project, limit);
    EXPECT_TRUE(entries) << entries.error().message;
    std::vector<std::string> out;
    for (const WorklogEntry& e : entries.value_or(std::vector<WorklogEntry>{})) out.push_back(e.summary);
    return out;
  };
  EXPECT_THAT(summaries("*", 10), ElementsAre("one", "two", "three", "four"));
  EXPECT_THAT(summaries("*", 2), ElementsAre("three", "four"));
  EXPECT_THAT(summaries("", 10), ElementsAre("two"));
  EXPECT_THAT(summaries("p1", 10), ElementsAre("one", "two", "four"));
  EXPECT_THAT(summaries("p1", 2), ElementsAre("two", "four"));
  EXPECT_THAT(summaries("p1", 0), IsEmpty());
  auto all = recent_worklog(store(), "a", 1);
  ASSERT_TRUE(all);
  EXPECT_THAT(*all, ElementsAre(WorklogEntry{4, "a", "p1", 10, 12, "four", 400}));
}

}  // namespace
}  // namespace zelt::memory_store
