#include "ai/agent_org/merge_queue.hpp"

#include <gtest/gtest.h>

namespace zelt::agent_org {
namespace {

TEST(MergeQueueEntryLists, TheWorktreeKeyWhenPresentEvenEmptyElseTheAgentId) {
  using Lists = MergeQueueEntryLists;
  const std::map<std::string, Lists, std::less<>> lists = {
      {"dev", {{"api.md"}, {"schema.sql"}}},
      {"wt-1", {{"a", "b"}, {}}},
      {"", {{"root"}, {"x"}}},
  };
  const struct {
    const char* name;
    std::optional<std::string> worktree_key;
    Lists expected;
  } cases[] = {
      {"no worktree key: the agent id", std::nullopt, {{"api.md"}, {"schema.sql"}}},
      {"a worktree key wins over a known agent id", "wt-1", {{"a", "b"}, {}}},
      {"an empty worktree key is present", "", {{"root"}, {"x"}}},
      {"an unknown key", "wt-9", {}},
      {"keys compare byte for byte", "WT-1", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MergeQueueEntry entry;
    entry.agent_id = "dev";
    entry.worktree_key = c.worktree_key;
    EXPECT_EQ(merge_queue_entry_lists(lists, entry), c.expected);
  }
  MergeQueueEntry entry;
  entry.agent_id = "dev";
  EXPECT_EQ(merge_queue_entry_lists({}, entry), Lists{});
}

}  // namespace
}  // namespace zelt::agent_org
