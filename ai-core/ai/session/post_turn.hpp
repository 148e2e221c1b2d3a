// What follows a turn: the deviations it noted go into the deviation log and, with lesson notes
// on, a detached thread turns the notes and the open evaluation deviations into lessons; another
// keeps the changes the exchange reports in memory; every `worklog_interval` turns a detached
// thread brings the work log up to date. The threads own copies of what they need and never touch
// the session; each catches what escapes its work and logs it as one ERROR, so only that thread
// ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/config/ai_config.hpp"
#include "ai/session/history.hpp"

namespace zelt::session {

struct Session;

// The recent conversation text of a history: the plain-text contents of its last 12 messages,
// joined with nothing between them, cut to 1,200 characters.
std::string recent_conversation_text(const History& history);

// Appends one "interactive" deviation for `note` (secrets in the note and the conversation text
// masked); a log that cannot be written stays as it was and nothing is reported.
void record_deviation(std::string_view note, std::string_view model, std::string_view prompt_version,
                      std::string_view context_tail);

// Whether a note is the user's own feedback rather than a deviation of the agent.
bool is_user_feedback_note(std::string_view note);

// What the lesson worker gets.
struct LessonWork {
  std::vector<std::string> notes;
  config::AiConfig config;
  std::string agent_id;
  // The last 12 messages of the history, as role and content.
  std::vector<std::pair<std::string, std::string>> recent_messages;
  bool english = false;
};

// What the work-log update gets.
struct WorklogWork {
  config::AiConfig config;
  std::shared_ptr<const History> history;
  std::string agent_id;
  std::string project_root;
  std::uint64_t first_turn = 0;
  std::uint64_t last_turn = 0;
};

// The user's message of a finished turn and its final reply.
struct TurnExchange {
  std::string user_message;
  std::string reply;
};

// Called at the end of every turn that ends normally; returns once the deviations are written.
// With the turn's `exchange`, a detached thread beside the lesson worker keeps what the exchange
// says changed in memory (memory::capture_turn_memory).
void spawn_post_turn_worker(Session& session, std::optional<TurnExchange> exchange = std::nullopt);

// Called after a reply: starts the work-log update every `worklog_interval` turns.
void maybe_spawn_worklog_update(Session& session, std::uint64_t first_turn, std::uint64_t last_turn);

// Waits, at most `timeout`, until the threads started here have ended; true when none is left. A
// program that is about to end calls it so that a one-message run still stores its lesson and
// work-log rows. Any thread.
bool wait_for_post_turn_work(std::chrono::nanoseconds timeout);

}  // namespace zelt::session
