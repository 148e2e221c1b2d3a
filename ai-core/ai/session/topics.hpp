// A session's topics (its conversations): refreshing the cached list from the conversation index,
// deleting a topic with every stored trace of it, and forking the current topic into a branch
// the session then continues in. Driver thread (the thread that owns the session).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ai/conversation/conversation_meta.hpp"
#include "base/error.hpp"

namespace zelt::session {

struct Session;

// Replaces the session's cached conversation list with the stored index.
void reload_session_conversation_list(Session& session);

// Deletes the topic `id`: running delegations interrupted, its turn tail, index entry, snapshot
// and side files removed. When it was the current topic the session gets fresh buffers and then
// the agent's most recent remaining topic (with `open_recent_fallback`, when it loads) or a new
// untitled one. Never fails.
void delete_topic(Session& session, std::string_view id, bool open_recent_fallback);

// Branches the current topic into a new conversation (history, summaries, plan and delegation
// results copied, the closed turns of its journal too), titled `name` or "{title} · 分支", and
// switches the session to it. Gives the branch id, or an error text with nothing of the branch
// left behind.
Result<std::string> fork_conversation(Session& session, std::optional<std::string_view> name);

// The topic a keyword names: among the conversations other than `current_id` whose lower-cased
// title contains `keyword` (lower-cased by the caller; an empty keyword matches every title), the
// one updated last, the later in the list on a tie. Null when none matches; the pointer points
// into `conversations`.
const conversation::ConversationMeta* find_topic_by_keyword(const std::vector<conversation::ConversationMeta>& conversations,
                                                            std::string_view current_id, std::string_view keyword);

}  // namespace zelt::session
