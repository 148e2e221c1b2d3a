// The intent of a user message relative to the work in progress (ingress/user_intent.hpp), and the
// short system hint that tells the model how to treat it (stop, resume, pause, chat briefly,
// answer without tools, continue, or answer first because the message is unrelated); the
// classification wrappers that hand the classifiers the work context, with the session's
// one-entry cache; and the release of suspended work. Runs on the session's thread; the board is
// read under its lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ai/ingress/user_intent.hpp"

namespace zelt::session {

struct Session;

// The debug form the runtime-context key uses: "None", or "Some(WorkContinue)" and the like.
std::string turn_intent_debug_text(const std::optional<ingress::UserIntent>& intent);

// The classification cache of a session: the last key and its result.
struct IntentCache {
  std::optional<std::string> key;
  ingress::IntentVerdict result;
};

// The board notice, its active flag read under the board's lock, the work phase and the
// suspended work; work is active when the board is and a task is in progress or the notice shows
// something.
ingress::IntentContext intent_context(const Session& session);

// The rule classification alone, uncached.
ingress::UserIntent classify_turn_intent_with_board(Session& session, std::string_view text);

// The rules, then the model's second opinion under the session's `task.intent_classifier`
// settings (which may wait up to 400 ms for the model), cached under
// "text|phase|active|suspended title".
ingress::IntentVerdict classify_turn_intent_cached(Session& session, std::string_view text);

// The system hint for `intent` (see the table of the texts in the .cpp), or none. `input` is the
// message the hint is about (the session's current user text when none is given): a `general`
// message unrelated to the work on the board gets the "unrelated" hint, and the candidate topics
// of `resume_work` are matched against it.
std::optional<std::string> render_intent_note(ingress::UserIntent intent, Session& session,
                                              std::optional<std::string_view> input = std::nullopt);

// Appends the hint for `intent` about `input` (render_intent_note) to the end of the session's
// history as a user message, the history copied first when another holder shares it; nothing for
// an intent without a hint.
void push_intent_hint(Session& session, ingress::UserIntent intent,
                      std::optional<std::string_view> input = std::nullopt);

// Labels a new user message and adds its hint: a message that holds two requests
// (split_compound_request) is labelled part by part, in order, the hints of the parts joined by a
// line feed in one message; otherwise the whole message is. The session's turn intent is that of
// the last part. `text` is only what the user wrote, never the system's wording around it.
void label_user_message(Session& session, std::string_view text);

// Ends suspended work: phase None, no suspended work, the detour counters reset, and the UI note
// "⏱ 挂起的工作已自动解除（{reason}）".
void release_suspended_work(Session& session, std::string_view reason);

}  // namespace zelt::session
