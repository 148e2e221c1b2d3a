// The lines of a conversation's durable inbox journal: each line is one InboxEvent, an object
// tagged by `op` ("enqueue", "claim", "consume", "discard", "reclaim", "snapshot") whose other
// members are the event's fields. The store appends one line per change and, when it rewrites the
// journal, one snapshot of the entries it keeps; after a crash it replays the lines in order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ai/inbox/inbox_entry.hpp"
#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::inbox {

namespace inbox_event {
// An entry was filed.
struct Enqueue {
  InboxEntry entry;
  bool operator==(const Enqueue&) const = default;
};
// `owner` took the entries named in `ids` at `at_unix_ms`, under a lease until
// `lease_until_unix_ms`.
struct Claim {
  std::vector<std::string> ids;
  std::string owner;
  std::uint64_t at_unix_ms = 0;
  std::uint64_t lease_until_unix_ms = 0;
  bool operator==(const Claim&) const = default;
};
// The entry was used; `at_unix_ms` 0 means no closing time was recorded.
struct Consume {
  std::string id;
  std::uint64_t at_unix_ms = 0;
  bool operator==(const Consume&) const = default;
};
// The entry was dropped unused, for `reason`.
struct Discard {
  std::string id;
  std::string reason;
  std::uint64_t at_unix_ms = 0;
  bool operator==(const Discard&) const = default;
};
// The claims on the entries named in `ids` ran out: they are pending again.
struct Reclaim {
  std::vector<std::string> ids;
  std::uint64_t at_unix_ms = 0;
  bool operator==(const Reclaim&) const = default;
};
// The whole inbox of the conversation, written when the journal is rewritten.
struct Snapshot {
  std::vector<InboxEntry> entries;
  bool operator==(const Snapshot&) const = default;
};

// Every key is written; only the times of consume, discard and reclaim may be missing (0).
constexpr auto record_fields(record::of<Enqueue>) {
  return record::describe<Enqueue>("Enqueue", record::field("entry", &Enqueue::entry));
}
constexpr auto record_fields(record::of<Claim>) {
  return record::describe<Claim>("Claim", record::field("ids", &Claim::ids), record::field("owner", &Claim::owner),
                                 record::field("at_unix_ms", &Claim::at_unix_ms),
                                 record::field("lease_until_unix_ms", &Claim::lease_until_unix_ms));
}
constexpr auto record_fields(record::of<Consume>) {
  return record::describe<Consume>("Consume", record::field("id", &Consume::id),
                                   record::field("at_unix_ms", &Consume::at_unix_ms, record::default_value));
}
constexpr auto record_fields(record::of<Discard>) {
  return record::describe<Discard>("Discard", record::field("id", &Discard::id),
                                   record::field("reason", &Discard::reason),
                                   record::field("at_unix_ms", &Discard::at_unix_ms, record::default_value));
}
constexpr auto record_fields(record::of<Reclaim>) {
  return record::describe<Reclaim>("Reclaim", record::field("ids", &Reclaim::ids),
                                   record::field("at_unix_ms", &Reclaim::at_unix_ms, record::default_value));
}
constexpr auto record_fields(record::of<Snapshot>) {
  return record::describe<Snapshot>("Snapshot", record::field("entries", &Snapshot::entries));
}
}  // namespace inbox_event

struct InboxEvent : std::variant<inbox_event::Enqueue, inbox_event::Claim, inbox_event::Consume,
                                 inbox_event::Discard, inbox_event::Reclaim, inbox_event::Snapshot> {
  using variant::variant;
};
constexpr auto record_variants(record::of<InboxEvent>) {
  namespace e = inbox_event;
  return record::tagged<InboxEvent>("InboxEvent", "op", record::alt<e::Enqueue>("enqueue"),
                                    record::alt<e::Claim>("claim"), record::alt<e::Consume>("consume"),
                                    record::alt<e::Discard>("discard"), record::alt<e::Reclaim>("reclaim"),
                                    record::alt<e::Snapshot>("snapshot"));
}

// Reads one journal line (without its line feed) as one whole text; `op` may stand anywhere.
// Faults of the line's syntax end with " at line L column C"; faults of the event's fields, read
// from the members held once `op` is known, carry no position. The message names what is wrong
// and holds nothing of the entry beyond what the reader quotes. Any thread.
Result<InboxEvent> read_inbox_event(std::string_view line);

// The journal line of `event`: compact JSON, `op` first, then the event's fields in declaration
// order, every key always (an entry's absent keys left out by its own rule). No line feed.
std::string write_inbox_event(const InboxEvent& event);

}  // namespace zelt::inbox
