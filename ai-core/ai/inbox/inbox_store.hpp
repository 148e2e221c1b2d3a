// The durable inbox of one conversation held in memory: the entries replayed from its journal,
// the limits the queue operations enforce (inbox_queue.hpp), and the state of compaction. Here:
// opening a store, appending one event line, rewriting the journal as one snapshot, compacting
// closed entries away, and the order entries are listed and claimed in.
//
// A store has no lock of its own: its owner serialises every operation on it (the process's
// registry of open inboxes). Every change is written to the journal before it is made in memory,
// so dropping a store writes nothing. The journal files carry no file lock; one process per data
// directory writes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ai/inbox/inbox_entry.hpp"
#include "ai/inbox/inbox_error.hpp"
#include "ai/inbox/inbox_event.hpp"
#include "ai/inbox/inbox_journal.hpp"
#include "base/time.hpp"

namespace zelt::inbox {

// The limits of one conversation's inbox. The process's registry gives every store it opens the
// process-wide values in place of these defaults.
struct InboxLimits {
  std::uint64_t max_pending = 100;      // most pending entries of the conversation
  std::uint64_t max_per_source = 32;    // most pending entries of one source
  std::uint64_t max_text_chars = 200000;  // most characters of an entry's text
  std::uint64_t lease_secs = 60;        // length of a claim's lease in seconds
  bool operator==(const InboxLimits&) const = default;
};

struct InboxStore {
  std::filesystem::path journal_dir;
  std::string conversation_id;  // trimmed, never empty
  InboxEntries entries;         // listing and claims use inbox_entry_order
  InboxLimits limits;
  std::uint64_t retention_days = 7;      // days a closed entry stays; 0 turns compaction off
  std::uint64_t last_compaction_ms = 0;  // time of the last compaction attempt; 0 = never
  bool flush_to_disk = true;             // flush the journal to the device after each write
  // "Now" of every operation that does not take it as an argument.
  base::WallClock clock = base::system_wall_clock();
  // Where the replay left out a last line without its line feed; cut off before the next append.
  std::optional<std::uintmax_t> torn_tail_at;
};

// The wall clock of `store` in milliseconds since 1970, 0 before 1970.
std::uint64_t inbox_now_ms(const InboxStore& store);

// Opens the inbox of `conversation_id` (trimmed; blank is `Invalid` "conversation_id 为空" and
// touches nothing) in `journal_dir`: creates the folder (mode 0700) with its parents, replays the
// journal (load_inbox_journal) and reclaims the leases that ran out while it was closed, which
// appends a `Reclaim` line at once. Fails with the replay's or the append's error.
InboxResult<InboxStore> open_inbox_store(const std::filesystem::path& journal_dir, std::string_view conversation_id,
                                         base::WallClock clock = base::system_wall_clock());

// The journal of `store` (inbox_journal.hpp).
std::filesystem::path inbox_journal_path(const InboxStore& store);

// Appends `event` as one compact line and a line feed (the file created with mode 0600 when
// missing; flushed to the device when `flush_to_disk`). Changes no entry: every operation appends
// first and changes its entries only after the append succeeded. A last line the replay left out
// is cut off first. `Io` with the system's message on failure.
InboxResult<void> append_inbox_event(InboxStore& store, const InboxEvent& event);

// Replaces the journal by one `Snapshot` line of the entries in inbox_entry_order, written to the
// ".jsonl.tmp" sibling and renamed onto the journal; when that rename fails, the journal is moved
// to the ".jsonl.bak" sibling first and put back if the second rename fails too. A failure leaves
// the previous journal in place and is `Io`; the entries are not changed here.
InboxResult<void> rewrite_inbox_journal(InboxStore& store);

// Removes the consumed and discarded entries closed at or before `now_ms` minus the retention
// (their creation time when they have no closing time) and rewrites the journal, at most once an
// hour and only from 200 entries on. INFO under "inbox.compact" with the numbers on success, WARN
// "压缩失败: {}" on a failed rewrite (the entries stay removed in memory). The number removed; 0
// when nothing was due or removed, or the rewrite failed. Never fails.
std::size_t compact_inbox_if_due(InboxStore& store, std::uint64_t now_ms);

// Whether `a` is listed and claimed before `b`: higher priority first, then the older
// `created_at_unix_ms`, then the smaller id by bytes.
bool inbox_entry_order(const InboxEntry& a, const InboxEntry& b);

// The pending entry of `kind` from exactly `source` with the greatest `created_at_unix_ms` (of
// equal times, any one of them): the waiting message a correction from that source refers to.
// Null when there is none.
const InboxEntry* newest_pending_entry(const InboxEntries& entries, InboxKind kind, std::string_view source);

}  // namespace zelt::inbox
