// The UI journal of a conversation: "<id>.ui.jsonl" beside its snapshot, JSON Lines of UI messages
// that the snapshot may not hold yet. A reloaded conversation replays it, a saved snapshot
// compacts it, a deleted conversation removes it. One process-wide lock serialises every access
// to every journal and is never held while a caller works with a result; nothing guards against
// other processes. An empty id, or one that may not name a file, is answered at once without
// touching the lock or the disk. No operation reports an error. Any thread.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ai/chat/ui_message.hpp"

namespace zelt::web_console {

// The messages of the journal in file order, up to the first line that does not read; empty
// for a missing, unreadable or non-UTF-8 file. Lines are trimmed; empty lines are skipped.
std::vector<chat::UiMessage> read_ui_journal(std::string_view conversation_id);

// Appends to `messages` the journal messages whose `msg_id` it lacks (each id once), in journal
// order; the number appended. Never writes.
std::size_t merge_ui_journal(std::string_view conversation_id, std::vector<chat::UiMessage>& messages);

// The journal text `text` without the messages whose ids are in `removed_ids` (byte for byte) and
// without the lines that do not read as a message: each kept message written again as compact
// JSON (fields the record does not know are lost), followed by one line feed. A carriage return
// before a line feed belongs to the line break. Empty when nothing is kept. Pure.
std::string filter_ui_message_lines(std::string_view text, const std::set<std::string, std::less<>>& removed_ids);

// Rewrites the journal through filter_ui_message_lines with `saved_ids` removed, atomically;
// deletes it when nothing remains.
void compact_ui_journal(std::string_view conversation_id, const std::set<std::string, std::less<>>& saved_ids);

// Deletes the journal (a missing file is fine).
void remove_ui_journal(std::string_view conversation_id);

}  // namespace zelt::web_console
