// The reviewer: after a turn that changed the project, an independent read-only model request
// reviews the changes; each outcome becomes a decision (passed, fix and review again, stop the
// automatic repair, or only warn) with the notices and status lines the user sees on the way.
// The request runs on a worker thread of its own, which the session thread polls in 2-second
// slices for at most 180 seconds; the worker owns copies of all it uses, and a late answer is
// dropped. Everything else runs on the session thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/chat/chat_message.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/provider/provider_transport.hpp"
#include "ai/session/review_items.hpp"
#include "base/channel.hpp"

namespace zelt::session {

struct Session;

enum class ReviewVerdict { Pass, Blockers, NeedsUser, Unavailable };

struct ReviewOutcome {
  ReviewVerdict verdict = ReviewVerdict::Unavailable;
  std::string headline;
  std::string review;
  // One text per set of blockers: two reviews with the same blockers have the same signature.
  std::string blocker_signature;
  // What goes back to the model so that it fixes the blockers.
  std::string repair_prompt;
  // The answer's acceptance items and findings, each read by its own reader.
  std::vector<AcceptanceItem> acceptance;
  std::vector<ReviewFinding> findings;
  bool operator==(const ReviewOutcome&) const = default;
};

// The reviewer's state of the turn; the inbound pipeline resets it (with `repair_stopped`, which
// the verification hooks share) for every user message.
struct ReviewerState {
  std::uint32_t attempts = 0;
  std::optional<ReviewOutcome> last_review;
  std::optional<std::string> last_blocker_signature;
  std::uint32_t same_blockers = 0;
  bool passed = false;
  bool unavailable = false;
  bool escalated = false;
  bool stopped = false;
  // Automatic repair is stopped for this turn (the reviewer's or the verification's stop).
  bool repair_stopped = false;
  // The Drift Guard's feedback went to the model in this turn (it goes once).
  bool drift_feedback_sent = false;
  bool operator==(const ReviewerState&) const = default;
};

// The reviewer's reply as JSON ({"verdict": "pass"|"blockers"|"fail"|"needs_user", "headline",
// "review", "summary", "blockers": [...], "findings": [...], "acceptance": [...]}), possibly
// inside a code fence; blocking findings join the blockers as "{file}:{line} {issue}" with their
// fix, and `summary` stands in when there is neither headline nor review. Anything unreadable is
// an Unavailable outcome that says so.
ReviewOutcome read_review_outcome(std::string_view reply);

// The "reviewer" agent's persona for the session's configuration (no project instructions), else
// a plain reviewer persona, followed by the instruction to review once, read-only, in JSON.
std::string reviewer_system_prompt(const Session& session);

// The clock of the wait: tests give a fast one.
struct ReviewerWaitClock {
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  std::chrono::milliseconds slice{2000};
};
inline constexpr std::chrono::seconds kReviewerWaitLimit{180};

// What the review thread hands back: the reply's text (empty when it had none), or the error flag
// with the request's error as the provider client words it.
struct ReviewerCallOutcome {
  bool error = false;
  std::string text;
  bool operator==(const ReviewerCallOutcome&) const = default;
};

// The body of the review thread: one completion for the "reviewer" agent (its profile, gateway or
// binding, else the session chain) with the messages, the tools (none when empty) and the profile
// asked for; the outcome goes to `sender`. Owns everything it is given: a waiter that gave up
// leaves the outcome unread, and the thread ends quietly.
void run_reviewer_call(config::AiConfig config, std::shared_ptr<base::Channel<ReviewerCallOutcome>> sender,
                       std::optional<std::string> profile_name, std::string system_prompt,
                       std::vector<chat::ChatMessage> messages, nlohmann::json tools,
                       provider::ProviderTransport transport = provider::default_provider_transport());

// One blocking model request on a worker thread with the session's configuration: the reply text,
// or "用户中止" (the turn's cancel flag, checked before each slice), "reviewer API 线程异常退出",
// "reviewer API 超时（180 秒）" or the request's own error text.
std::expected<std::string, std::string> run_reviewer_request(
    const Session& session, std::string system_prompt, std::vector<chat::ChatMessage> messages,
    const ReviewerWaitClock& clock = {},
    const provider::ProviderTransport& transport = provider::default_provider_transport());

struct ReviewDecision {
  enum class Kind { Passed, Retry, Stopped, Warned };
  Kind kind = Kind::Passed;
  // The text back to the model (Retry) or the reason (Stopped).
  std::string text;
  bool operator==(const ReviewDecision&) const = default;
};

// How the model routing escalates for a cause: a short description of the escalation, or none
// when routing allows none (at most one a turn). Built in: the session's turn routing.
using ReviewEscalation = std::function<std::optional<std::string>(Session&, std::string_view cause)>;
std::optional<std::string> escalate_turn_routing(Session& session, std::string_view cause);

// Turns `outcome` into a decision (see the .cpp), with the notices, progress notes and status lines.
ReviewDecision handle_review_outcome(Session& session, const ReviewOutcome& outcome, std::uint32_t max_attempts,
                                     const ReviewEscalation& escalate = escalate_turn_routing);

// Ends automatic repair for the turn, with its notice, progress note and status line.
void stop_reviewer_autofix(Session& session, const ReviewOutcome& outcome, std::string_view reason);

// Shared with the verification hooks: a notice in the conversation, through the session's
// notices (push_session_notice, session_grants.hpp); their progress notes to the turn's remote
// chat are send_progress_note's (remote_progress.hpp).
void show_check_notice(Session& session, std::string text);

// The response step's review of a finished reply: when the turn wrote files, the completion
// criteria ask for a reviewer at their level (`high`: level high; `always`: medium or high), and
// neither a pass nor a stop ended reviewing for this message, the reviewer reads the request, the
// written files and the reply. Gives the text that sends the work back to the model (Retry), else
// none. A failing reviewer request only warns.
std::optional<std::string> review_turn_changes(
    Session& session, std::string_view reply, const ReviewerWaitClock& clock = {},
    const provider::ProviderTransport& transport = provider::default_provider_transport());

// The inbound pipeline's reset for a new user message.
void reset_reviewer_state(Session& session);

}  // namespace zelt::session
