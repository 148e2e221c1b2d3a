// Unfinished turns and their resume: listing the turns of the current conversation whose journal
// has no end, preparing the resume of one (`/resume`): restoring its checkpoint when there is
// one, injecting an authoritative brief of what the turn had done, never re-running it; the
// replay guard of the first turn after a resume, which answers a repeated tool call from the
// journal instead of running it again; the notice shown on switching to a conversation with an
// unfinished turn; and the texts of the journal clean-up and the conversation fork.
//
// Everything runs on the thread that owns the session; the journal itself is the conversation
// store's (ai/conversation/turn_journal.hpp, turn_summary.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/chat/chat_message.hpp"
#include "ai/conversation/turn_summary.hpp"
#include "ai/session/resume_notice.hpp"
#include "base/error.hpp"

namespace zelt::session {

struct Session;

// How many unfinished turns the list shows.
inline constexpr std::size_t kUnfinishedTurnsListed = 10;

// True for a call that only reads from an outside service: an `mcp_call` whose server tool is
// known as read-only. Custom tools carry no read-only mark in this build, so none counts.
// Such calls are never answered from a resume record.
bool is_read_only_external_tool_call(std::string_view tool, const nlohmann::json& arguments);

// The unfinished turns of the current conversation, newest first (the first ten), with the
// resume hint; or the text that there is no topic or no unfinished turn.
std::string list_unfinished_turns_text(const Session& session);

// Prepares the resume of the unfinished turn `selector` ("last", "latest", "最新" or a turn id;
// trimmed): restores its own checkpoint when it has one, drops what the interrupted turn left in
// the session, replaces any earlier notice in the API history with a new one (render_resume_notice,
// resume_notice.hpp) and keeps the turn's
// completed calls for the next turn. Starts nothing. Gives the answer for the user.
std::string prepare_resume(Session& session, std::string_view selector);

// The note that stands in for a call the interrupted turn `turn_id` already finished: its
// recorded result on one line (one_line_preview at 160 characters) as "回合 `{turn}` 已记录结果：{summary}", or "回合 `{turn}` 的 idempotency key 已记录"
// when nothing of it remains.
std::string resumed_call_note(std::string_view turn_id, std::string_view recorded);

// In the first turn after a resume, the resumed_call_note of a call the interrupted turn already
// completed with the same canonical tool and arguments. Nothing otherwise, and never for a
// read-only external call.
std::optional<std::string> resumed_tool_result(const Session& session, std::string_view tool,
                                               const nlohmann::json& arguments);
// Journals the call as "skipped" with `note` and answers it in the API history with a tool
// message saying it is not replayed; gives a copy of that message.
chat::ChatMessage record_skipped_replay(Session& session, std::string_view call_id, std::string_view tool,
                                        const nlohmann::json& arguments, std::string_view note);

// Adds to the UI list a System notice of the conversation's newest unfinished turn, unless a
// message already names that turn.
void notice_unfinished_turn(Session& session);

// `/journal cleanup` (a dry run) and `/journal cleanup confirm`: closed turns beyond the newest
// 200 and older than 30 days, per conversation (titled from the session's conversation list),
// with their sizes.
std::string journal_cleanup_text(const Session& session, bool confirm);

// The size of removable journal events: "{} B", "{:.1} KB" or "{:.1} MB".
std::string journal_size_text(std::uint64_t bytes);

// Forks the current conversation (topics.hpp; a blank title: the default branch title), which
// the session then continues in, and answers with the new conversation's id or the fork's error.
std::string fork_conversation_text(Session& session, std::string_view title);

}  // namespace zelt::session
