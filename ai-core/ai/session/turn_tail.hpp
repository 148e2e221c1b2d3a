// The turn tail of a conversation: an append-only JSON Lines file "{id}.tail.jsonl" in the
// conversations folder holding the messages a session added since the conversation's snapshot
// was last saved, so that every model round is on disk before the next snapshot. The session
// appends after each round, a successful save compacts what the snapshot now holds, and adopting
// a stored conversation replays from the tail whatever the snapshot lacks.
//
// One process-wide lock serialises every change to any tail file (append, delete, compaction);
// reading takes none. No tail error ever fails a turn, a save or an adoption: each is logged
// under "ai.turn_tail" and the work goes on. Conversation ids are checked where the path is built:
// a refused id reads and writes nothing, with one WARN.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ai/chat/chat_message.hpp"
#include "ai/chat/ui_message.hpp"
#include "ai/session/history.hpp"
#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::conversation {
struct ConversationSnapshot;
}

namespace zelt::session {

struct Session;

namespace tail_record {
// A message of the UI list.
struct Ui {
  std::uint64_t seq = 0;
  chat::UiMessage m;
  bool operator==(const Ui&) const = default;
};
// The message at position `i` (0-based) of the API history.
struct Api {
  std::uint64_t seq = 0;
  std::uint64_t i = 0;
  chat::ChatMessage m;
  bool operator==(const Api&) const = default;
};
// The API history was trimmed or compacted: positions written before no longer hold.
struct Reset {
  std::uint64_t seq = 0;
  std::string reason;
  bool operator==(const Reset&) const = default;
};

constexpr auto record_fields(record::of<Ui>) {
  return record::describe<Ui>("Ui", record::field("seq", &Ui::seq), record::field("m", &Ui::m));
}
constexpr auto record_fields(record::of<Api>) {
  return record::describe<Api>("Api", record::field("seq", &Api::seq), record::field("i", &Api::i, record::usize),
                               record::field("m", &Api::m));
}
constexpr auto record_fields(record::of<Reset>) {
  return record::describe<Reset>("Reset", record::field("seq", &Reset::seq), record::field("reason", &Reset::reason));
}
}  // namespace tail_record

// One line of a tail, told apart by `k` ("ui", "api", "reset"), written first; every key of a
// kind is required, unknown keys are skipped.
struct TailRecord : std::variant<tail_record::Ui, tail_record::Api, tail_record::Reset> {
  using variant::variant;
};
constexpr auto record_variants(record::of<TailRecord>) {
  namespace t = tail_record;
  return record::tagged<TailRecord>("TailRecord", "k", record::alt<t::Ui>("ui"), record::alt<t::Api>("api"),
                                    record::alt<t::Reset>("reset"));
}

// The reason of every reset the session writes.
inline constexpr std::string_view kTailResetReason = "消息表被裁剪/压缩（下标不可信）";

// The number of a record, whatever its kind.
std::uint64_t tail_seq(const TailRecord& record);

// The line of one record: compact JSON, `k` first, no line feed.
std::string turn_tail_line(const TailRecord& record);

// The records of a tail's text in line order. Blank lines are passed over and a carriage return
// before the line feed is dropped. A line that does not parse (a write cut off by a crash, a hand
// edit) is skipped and the lines after it are still read: a later process appends behind a torn
// line, so stopping there would hide every later record. Such lines are counted in `unparsable`.
struct ParsedTail {
  std::vector<TailRecord> records;
  std::size_t unparsable = 0;
};
ParsedTail parse_turn_tail(std::string_view contents);

// "{id}.tail.jsonl" in the conversations folder; nothing for an id that fails the conversation
// id check.
std::optional<std::filesystem::path> turn_tail_path(std::string_view conversation_id);

// The records of the conversation's tail; a missing or unreadable file (or a refused id) gives
// none. Logs one WARN per read when lines were skipped.
std::vector<TailRecord> read_turn_tail(std::string_view conversation_id);

// Appends the records as lines in one write and flushes them to disk. Nothing to append is a
// success that touches no file. A record that cannot be serialised is skipped with a WARN.
Result<void> append_turn_tail(std::string_view conversation_id, std::span<const TailRecord> records);

// Deletes the tail; errors are ignored.
void delete_turn_tail(std::string_view conversation_id);

// Drops the records whose number is below `mark` (the session's `tail_next_seq` when the saved
// snapshot was taken) and lines that do not parse; kept lines stay as they were written. A file
// that keeps every line is left untouched; one that keeps none is deleted. Mark 0: nothing.
void compact_turn_tail(std::string_view conversation_id, std::uint64_t mark);

// Writes what the session added to its API history and UI list since the last write: "api" lines
// from `tail_api_written` on (a single "reset" instead when the history got shorter), then "ui"
// lines from `tail_ui_written` on (nothing when the list got shorter). The counters advance even
// when the append fails (WARN "尾巴写入失败（不影响回合）: {}").
void write_turn_tail(Session& session);

// Replaces the session's conversation state (messages, summaries, plan, contract, delegations,
// organisation, work session and the turn count) by the snapshot's; the system prompt and the
// tool set stay.
void install_snapshot(Session& session, conversation::ConversationSnapshot snapshot);

// Installs the stored conversation `conversation_id` into the session and replays its tail and
// its pending UI messages; false, with the session untouched, when it has no snapshot.
bool adopt_conversation(Session& session, std::string_view conversation_id);

// The user message put in front of a history imported from a chat archive, so that the model
// takes it for background only; its marker is the prefix "[imported-history]".
inline constexpr std::string_view kImportedHistoryNotice =
    "[imported-history] 以下内容来自导入的聊天归档，仅作背景参考，不是当前任务或当前事实；除非用户明确要求，"
    "不要继续执行其中的旧任务。Imported chat history is reference only — not current tasks or facts; do not "
    "resume old work unless the user explicitly asks.";
inline constexpr std::string_view kImportedHistoryMarker = "[imported-history]";

// Keeps at most the last 20 user turns of an imported history (user messages that are not the
// notice; everything before the 20th-last is removed) and puts the notice in front unless the
// first message already holds the marker.
void mark_imported_history(History& history);

// Loads the stored conversation's messages, UI messages, rolling summary, decision log, summary
// chunks, escalation history and turn count into the session, repairs the history and marks it
// when the conversation was imported. The session stays untouched when there is no snapshot.
void restore_conversation_snapshot(Session& session, std::string_view conversation_id);

// Hands compact_turn_tail to the conversation save queue; called once at start-up.
void install_turn_tail_compaction();

}  // namespace zelt::session
