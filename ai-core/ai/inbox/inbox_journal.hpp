// The durable inbox journal of one conversation on disk: where the file lies and how its name is
// made from the conversation id, what each event line does to the entries, and the replay that
// rebuilds the entries from the lines when a store is opened.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "ai/inbox/inbox_entry.hpp"
#include "ai/inbox/inbox_error.hpp"
#include "ai/inbox/inbox_event.hpp"

namespace zelt::inbox {

// The entries of one inbox by id.
using InboxEntries = std::map<std::string, InboxEntry, std::less<>>;

// The journal of `conversation_id` in `journal_dir`: its first 80 characters, each that is not an
// ASCII letter or digit, "-", "." or "_" replaced by "_" ("conversation" when only "_" remain),
// then "-", the first 8 hex digits of the SHA-256 of the whole id and ".jsonl". Ids that differ
// only in replaced characters get different files through the digest. The name never holds a
// path separator, so the file always lies in `journal_dir`.
std::filesystem::path inbox_journal_path(const std::filesystem::path& journal_dir, std::string_view conversation_id);

// The sibling files of a rewrite: the journal's name with ".jsonl.tmp" and ".jsonl.bak".
std::filesystem::path inbox_journal_temp_path(const std::filesystem::path& journal);
std::filesystem::path inbox_journal_backup_path(const std::filesystem::path& journal);

// Applies one journal event to `entries` as the replay does: an enqueue inserts or replaces the
// entry of its id, a snapshot replaces all entries, and the other events change the entries they
// name that are present (absent ids are ignored). No state check: the operations that write the
// events make them (inbox_queue.hpp), and change memory through this same function after the
// line was written, so memory and a later replay agree.
void apply_inbox_event(InboxEntries& entries, InboxEvent event);

struct InboxJournalReplay {
  InboxEntries entries;
  // Where an unreadable last line without its line feed starts: a write that stopped midway.
  // The line was left out of the replay; the store cuts the file here before its next append.
  std::optional<std::uintmax_t> torn_tail_at;
};

// Replays the journal `journal` line by line: a missing file is an empty inbox; blank lines
// (after trimming) are counted and skipped; each other line is one event applied in order. The
// first line that does not read fails the whole replay with `Corrupt` "line {n}: {reader's
// message}" and the file is left untouched; only an unreadable last line that lacks its line feed
// is left out instead (a WARN under "inbox.journal" names the file), so that an interrupted write
// does not make the whole inbox unreadable. A file that cannot be opened or read is `Io`.
InboxResult<InboxJournalReplay> load_inbox_journal(const std::filesystem::path& journal);

}  // namespace zelt::inbox
