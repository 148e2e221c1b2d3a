#include "ai/agent_org/merge_queue.hpp"

namespace zelt::agent_org {

Result<MergeQueue> merge_queue_from_json(std::string_view text) { return record::from_text<MergeQueue>(text); }

std::string merge_queue_text(const MergeQueue& queue) { return record::to_text_pretty(queue); }

std::string_view merge_entry_key(const MergeQueueEntry& entry) {
  return entry.worktree_key ? std::string_view(*entry.worktree_key) : std::string_view(entry.agent_id);
}

MergeQueueEntryLists merge_queue_entry_lists(const std::map<std::string, MergeQueueEntryLists, std::less<>>& lists,
                                             const MergeQueueEntry& entry) {
  const auto found = lists.find(merge_entry_key(entry));
  return found == lists.end() ? MergeQueueEntryLists{} : found->second;
}

}  // namespace zelt::agent_org
