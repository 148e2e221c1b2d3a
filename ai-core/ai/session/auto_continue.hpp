// Whether a turn goes on by itself after a model step: the agent stopped before its work was done
// (a reply cut off by the output limit, a reply that only announces its next step, the tool-round
// limit notice, an open plan step or task-board entry that changed since the last continuation).
// Read only; also asked by the scheduled task runner after its turn.
#pragma once

#include <string_view>

#include "ai/session/history.hpp"

namespace zelt::session {

struct Session;

// The rules in order; the first that decides gives the answer (see auto_continue.cpp).
bool should_auto_continue(const Session& session);

// A reply of at most 400 characters that promises more work instead of doing it ("我先…",
// "let me …"), unless it hands the work to the user ("你可以…", "you should …").
bool announces_next_step(std::string_view text);

// A reply that says nothing: empty after trimming, "✓ 完成" or "（无回复）".
bool is_placeholder_reply(std::string_view text);

// Whether the last assistant message of the history carries at least one tool call.
bool last_assistant_has_tool_calls(const History& history);

// Whether any entry of the session's task board, or any of their sub-entries, is in progress.
bool board_has_task_in_progress(const Session& session);

// The SHA-256 (lower-case hex) of the task-board notice, the fingerprint of the board's progress;
// the tasks' ages are left out of it (time passing is not progress).
std::string board_notice_digest_of(const Session& session);

}  // namespace zelt::session
