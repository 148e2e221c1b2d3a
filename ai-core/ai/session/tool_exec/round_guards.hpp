// The small, pure decisions that stop a turn's tool loop in time and judge the model's final
// text: limits on tool rounds and calls with a warning threshold, detection of a severe loop of
// the same call, the guard outcome applied to the conversation, and phrase tests over a reply or
// a user message. The response loop and a sub-agent's round loop call them; nothing here keeps
// state or calls a model. Any thread; apply_round_guard_outcome writes only the history it gets.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ai/session/history.hpp"

namespace zelt::session {

struct Session;

struct RoundLimits {
  std::uint64_t max_rounds = 0;
  std::uint64_t max_calls = 0;
  // The call count from which the model is told to stop calling tools.
  std::uint64_t calls_warning = 0;
};

struct RoundCounters {
  std::uint64_t rounds = 0;
  std::uint64_t calls = 0;
};

// What a guard decided; the tags are fixed. CallLimit, RoundLimit and Loop carry the text the
// turn ends with.
struct RoundGuardOutcome {
  enum class Kind : std::uint8_t { Continue = 0, Warn = 1, CallLimit = 2, RoundLimit = 3, Loop = 4 };
  Kind kind = Kind::Continue;
  std::string text;
  bool operator==(const RoundGuardOutcome&) const = default;
};

// The limit text: "⚠️ {label}已达上限（{count}/{limit} {unit}）…", with the summary of what was
// executed when there is one.
std::string round_limit_text(std::string_view label, std::uint64_t count, std::uint64_t limit, std::string_view unit,
                             std::string_view executed);

// First match wins: calls at their limit, rounds at theirs, calls at the warning threshold.
RoundGuardOutcome check_tool_round_counters(const RoundLimits& limits, const RoundCounters& counters,
                                            std::string_view executed);

// Loop when the current round holds more than four equal signatures, or when a current signature
// occurs more than three times among the earlier ones and the round together.
std::optional<RoundGuardOutcome> detect_tool_loop(std::span<const std::string> earlier,
                                                  std::span<const std::string> current);

// What the loop does after applying an outcome.
struct RoundGuardAnswer {
  enum class Next { Continue, ContinueWithHint, Stop };
  Next next = Next::Continue;
  // The text the turn stops with.
  std::string text;
  bool operator==(const RoundGuardAnswer&) const = default;
};

// Warn appends the stop hint as a user message; a limit or a loop appends its text as the
// assistant's and stops; Continue changes nothing.
RoundGuardAnswer apply_round_guard_outcome(History& history, const RoundGuardOutcome& outcome);

// Phrase tests (substring tests on the trimmed text; see round_guards.cpp for the phrase lists).
// A short reply that gives up without a reason.
bool looks_like_inability_excuse(std::string_view text);
// A user message of at least 25 characters that asks for a change rather than a question.
bool is_action_request(std::string_view text);
// A short reply that claims the work is done (case-sensitive).
bool claims_completion(std::string_view text);
// A reply that admits that work is unfinished.
bool admits_incomplete(std::string_view text);
// Whether the text carries one of the action verbs in a form the intent check accepts.
bool has_action_verb(std::string_view text);
// A reply that says something: more than 39 characters, or at least 16 that are not an
// acknowledgement.
bool is_substantive_reply(std::string_view text);
// Whether `text` uses `verb` as a request for action: it holds the verb and is no question.
bool intent_allows_verb(std::string_view text, std::string_view verb);

}  // namespace zelt::session
