// Test helpers of the notification outbox: an entry as the outbox holds it, and a whole outbox
// stored as a save would write it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ai/tasks/notification_outbox.hpp"

namespace zelt::tasks::testing {

// An e-mail entry created, due and last changed at `created_at`.
inline NotificationEntry outbox_entry(std::string id, std::int64_t created_at,
                                      NotificationStatus status = NotificationStatus::Queued) {
  NotificationEntry entry;
  entry.id = std::move(id);
  entry.channel = NotifyChannel::Email;
  entry.target = "ops@example.com";
  entry.title = "t";
  entry.body = "b";
  entry.status = status;
  entry.created_at = created_at;
  entry.next_attempt_at = created_at;
  entry.updated_at = created_at;
  return entry;
}

inline void store_outbox(std::vector<NotificationEntry> entries) {
  ASSERT_TRUE(save_outbox(OutboxFile{1, std::move(entries)}));
}

// The stored entry with `id`; a test failure and an empty entry when there is none.
inline NotificationEntry stored_outbox_entry(std::string_view id) {
  for (const NotificationEntry& e : load_outbox().entries)
    if (e.id == id) return e;
  ADD_FAILURE() << "no entry " << id;
  return {};
}

}  // namespace zelt::tasks::testing
