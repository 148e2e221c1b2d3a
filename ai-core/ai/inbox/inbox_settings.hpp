// The process-wide settings of the durable inbox: the limits and retention every open store is
// given, and the switch and time gap of the correction merge. Session construction and every
// configuration reload publish them (last writer wins); the registry and the correction merge
// copy them out. One lock guards the record and is held only while values are copied.
#pragma once

#include <cstdint>

#include "ai/inbox/inbox_store.hpp"

namespace zelt::inbox {

struct InboxSettings {
  InboxLimits limits;
  std::uint64_t retention_days = 7;  // 0 turns compaction off
  bool correction_enabled = true;    // whether a quick correction is merged into a waiting message
  std::uint64_t merge_gap_ms = 30000;  // most milliseconds between that message and its correction; 0 is off
  bool operator==(const InboxSettings&) const = default;
};

// Replaces the limits and the retention. Any thread.
void set_inbox_limits(const InboxLimits& limits, std::uint64_t retention_days);
// Replaces the correction-merge switch and gap. Any thread.
void set_correction_merge_settings(bool enabled, std::uint64_t merge_gap_ms);
// A copy of the whole record. Any thread.
InboxSettings inbox_settings_snapshot();

// Gives `store` the published limits and retention, with flushing to the device off (the journal
// lines of the registry's stores are written through the page cache, as the journal's readers
// expect of a process that owns its inbox folder).
void apply_inbox_settings(InboxStore& store, const InboxSettings& settings);

}  // namespace zelt::inbox
