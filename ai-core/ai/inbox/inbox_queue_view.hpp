// The queue view a session shows of its waiting messages: the oldest items of the inboxes it
// reads and how many entries each state holds. A session that reads two inboxes (its conversation's
// and its agent's) merges their two views into one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ai/inbox/inbox_words.hpp"

namespace zelt::inbox {

// One waiting message as the view lists it.
struct InboxQueueItem {
  std::string id;
  std::string source;
  InboxKind kind = InboxKind::Followup;
  InboxStatus status = InboxStatus::Pending;
  std::string text;
  std::uint64_t created_at_unix_ms = 0;
  InboxPriority priority = InboxPriority::Normal;
  bool operator==(const InboxQueueItem&) const = default;
};

struct InboxQueueView {
  // In the order of whoever made the view; a merge keeps the kInboxQueueViewItems oldest.
  std::vector<InboxQueueItem> items;
  std::uint64_t pending = 0;
  std::uint64_t claimed = 0;
  std::uint64_t consumed = 0;
  std::uint64_t discarded = 0;
  std::uint64_t pending_steer = 0;  // pending entries of kind steer
  std::uint64_t claimed_steer = 0;  // claimed entries of kind steer
  bool operator==(const InboxQueueView&) const = default;
};

inline constexpr std::size_t kInboxQueueViewItems = 8;

// Adds `other`'s counters to `target`'s and its items to `target`'s, then keeps the eight oldest
// items: by `created_at_unix_ms`, then by id in byte order, the order of equal items kept.
void merge_queue_views(InboxQueueView& target, InboxQueueView other);

}  // namespace zelt::inbox
