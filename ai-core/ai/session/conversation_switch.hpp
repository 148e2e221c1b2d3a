// A session's current topic: opening one by id, switching to a stored one with a fall-back to the
// previous one, starting a new one (with the hand-over note and the one-shot task anchor when it
// follows a topic that had content), reporting a finished sub-topic back to the topic it was
// started from, saving the current topic after a turn and choosing which topic a session shows
// when it starts or changes agent or project. Snapshot files are written by the save thread; the
// index merge, a new topic's empty snapshot and the parent report are written at once. Driver
// thread (the thread that owns the session); errors are texts for the caller to show.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ai/conversation/conversation_meta.hpp"
#include "ai/conversation/conversation_snapshot.hpp"
#include "ai/session/conversation_buffers.hpp"
#include "base/error.hpp"

namespace zelt::session {

struct Session;

// Whether `id` may be supplied as a topic id: 1 to 128 bytes of ASCII letters, digits, "-", "_".
bool is_valid_topic_id(std::string_view id);
// "非法话题 id「{id}」（仅允许字母/数字/-/_，长度 1–128）".
std::string invalid_topic_id_text(std::string_view id);

// Opens `id`: switches to it when indexed or stored, else starts a topic under exactly that id.
Result<void> open_conversation_by_id(Session& session, std::string_view id, const std::optional<std::string>& title);

// Saves the current topic and makes the stored topic `id` current; an indexed topic without a
// readable snapshot opens empty; otherwise the session is put back as it was and the answer is
// "加载话题 {id} 失败，已回退到当前话题". With `report`, a finished sub-topic reports to its parent
// first.
Result<void> switch_conversation(Session& session, std::string_view id, bool report);

// Starts a topic under a new id titled from `title` ("新对话" when absent).
void start_new_conversation(Session& session, const std::optional<std::string>& title);

// Makes the prepared entry `meta` the current topic: the hand-over from the old topic, the old
// topic saved, the new one listed and saved empty, the per-topic state cleared.
void begin_new_topic(Session& session, conversation::ConversationMeta meta);

// Lists the current topic's entry (index merged at once) and queues its snapshot for the save
// thread with the turn-tail mark. Nothing without a current topic.
void persist_conversation(Session& session);

// The snapshot `persist_conversation` saves for the entry `meta` (delegations cut to the last
// 200).
conversation::ConversationSnapshot build_conversation_snapshot(const Session& session,
                                                               const conversation::ConversationMeta& meta);

// Delivers the completion report of the current topic to its parent once.
void report_to_parent_conversation(Session& session);

// The completion report of a sub-topic titled `title` whose record is `child`.
std::string completion_report(const ConversationBuffers& child, std::string_view id, std::string_view title);

// The hand-over note for a new topic that follows the current one, titled `old_title`.
std::string build_handover_note(const Session& session, std::string_view old_title);

// Loads the topic a session should show for its agent and project, else keeps or starts one.
void choose_startup_conversation(Session& session);

}  // namespace zelt::session
