#include "ai/agent_org/recall_cache.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace zelt::agent_org {
namespace {

std::string key(int i) { return fmt::format("org{:02}{}rec", i, kRecallKeySeparator); }

TEST(RecallCache, FortyKeysKeepTheirThirtyTwoLargestWheneverAdded) {
  std::map<std::string, int> cache;
  // Added largest first, so the removed ones are the oldest-looking least: order of adding does not count.
  for (int i = 39; i >= 0; --i) cache.emplace(key(i), i);
  EXPECT_EQ(prune_recall_cache(cache), 32u);
  EXPECT_EQ(cache.begin()->first, key(8));
  EXPECT_EQ(cache.rbegin()->first, key(39));
}

TEST(RecallCache, ASmallMapIsLeftAsItIs) {
  for (int n : {0, 1, 32}) {
    SCOPED_TRACE(n);
    std::map<std::string, int> cache;
    for (int i = 0; i < n; ++i) cache.emplace(key(i), i);
    const auto before = cache;
    EXPECT_EQ(prune_recall_cache(cache), static_cast<std::size_t>(n));
    EXPECT_EQ(cache, before);
  }
}

}  // namespace
}  // namespace zelt::agent_org
