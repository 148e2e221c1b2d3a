#include "ai/inbox/inbox_queue_view.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace zelt::inbox {

void merge_queue_views(InboxQueueView& target, InboxQueueView other) {
  target.pending += other.pending;
  target.claimed += other.claimed;
  target.consumed += other.consumed;
  target.discarded += other.discarded;
  target.pending_steer += other.pending_steer;
  target.claimed_steer += other.claimed_steer;
  target.items.insert(target.items.end(), std::make_move_iterator(other.items.begin()),
                      std::make_move_iterator(other.items.end()));
  std::stable_sort(target.items.begin(), target.items.end(), [](const InboxQueueItem& a, const InboxQueueItem& b) {
    if (a.created_at_unix_ms != b.created_at_unix_ms) return a.created_at_unix_ms < b.created_at_unix_ms;
    return a.id < b.id;
  });
  if (target.items.size() > kInboxQueueViewItems) target.items.resize(kInboxQueueViewItems);
}

}  // namespace zelt::inbox
