// The organisation's merge queue (`merge_queue.json` in its folder): the waiting merges of members'
// worktrees back into the organisation's work, as one array in queue order. One entry that does
// not read fails the whole queue.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::agent_org {

struct MergeQueueEntry {
  std::string id;
  std::string agent_id;
  std::string team_id;
  std::string task;
  std::string created_at;
  std::string status;
  std::optional<std::string> worktree_key;
  std::optional<std::string> work_item_id;
  std::vector<std::string> produces;
  std::vector<std::string> consumes;
  bool operator==(const MergeQueueEntry&) const = default;
};
constexpr auto record_fields(record::of<MergeQueueEntry>) {
  using E = MergeQueueEntry;
  return record::describe<E>(
      "MergeQueueEntry", record::field("id", &E::id), record::field("agent_id", &E::agent_id),
      record::field("team_id", &E::team_id), record::field("task", &E::task),
      record::field("created_at", &E::created_at), record::field("status", &E::status),
      record::field("worktree_key", &E::worktree_key, record::default_value, record::skip_if_none),
      record::field("work_item_id", &E::work_item_id, record::default_value, record::skip_if_none),
      record::field("produces", &E::produces, record::default_value, record::skip_if_empty),
      record::field("consumes", &E::consumes, record::default_value, record::skip_if_empty));
}

using MergeQueue = std::vector<MergeQueueEntry>;

// Reads the whole text of the queue file: a JSON array of entries.
Result<MergeQueue> merge_queue_from_json(std::string_view text);

// The queue file's text: indented, entries in queue order, keys in declaration order; "[]" when empty.
std::string merge_queue_text(const MergeQueue& queue);

// The key that addresses an entry's worktree: its worktree key when it has one (an empty one too),
// else its agent id.
std::string_view merge_entry_key(const MergeQueueEntry& entry);

// Copies of the two lists `lists` holds under the entry's key (compared byte for byte): its
// worktree key when it has one (an empty one too), else its agent id; two empty lists for a key it
// does not hold.
using MergeQueueEntryLists = std::pair<std::vector<std::string>, std::vector<std::string>>;
MergeQueueEntryLists merge_queue_entry_lists(const std::map<std::string, MergeQueueEntryLists, std::less<>>& lists,
                                             const MergeQueueEntry& entry);

}  // namespace zelt::agent_org
