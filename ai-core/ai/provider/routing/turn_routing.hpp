// What happens around the model router's decision: the rule by which a routing outcome is
// applied (a policy choice only in auto mode; overrides and pins always), the routing of a
// delegated task, and the escalation during a turn that struggles, which moves the session to a
// stronger API profile or, when none fits, raises the reasoning effort. Escalation happens only
// in auto mode, at most once per turn, and every escalation is recorded with the conversation
// (the last 20 are kept).
//
// The per-turn state belongs to the session and is changed only on its driver thread; nothing
// here takes a lock or fails.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/config/ai_config.hpp"
#include "ai/provider/chat_message.hpp"
#include "ai/provider/routing/model_router.hpp"
#include "base/record/record.hpp"

namespace zelt::provider {

// One escalation, saved with the conversation as an element of `escalation_history`.
struct EscalationRecord {
  std::optional<std::string> from_profile;
  // Absent for an effort escalation.
  std::optional<std::string> to_profile;
  std::optional<std::string> from_effort;
  // Absent for a profile escalation.
  std::optional<std::string> to_effort;
  std::string reason;
  bool operator==(const EscalationRecord&) const = default;
};

constexpr auto record_fields(record::of<EscalationRecord>) {
  using R = EscalationRecord;
  using record::field;
  return record::describe<R>("EscalationRecord", record::defaults, field("from_profile", &R::from_profile),
                             field("to_profile", &R::to_profile), field("from_effort", &R::from_effort),
                             field("to_effort", &R::to_effort), field("reason", &R::reason));
}

inline constexpr std::size_t kEscalationHistoryLimit = 20;

// The reasons the response loop passes.
inline constexpr std::string_view kEscalateReviewerBlockers = "reviewer blockers";
inline constexpr std::string_view kEscalateToolFailures = "consecutive tool failures";
inline constexpr std::string_view kEscalateVerifySameFailure = "verify same failure";

// How the current message was routed: the router's outcome, and the text and token estimate it
// was given.
struct MessageRoute {
  RouteOutcome outcome;
  std::string text;
  std::uint64_t est_tokens = 0;
};

// The session's routing state.
struct TurnRoutingState {
  // Replaces `active_api_id` for the session.
  std::optional<std::string> routed_profile;
  // The profile the user pinned for this conversation.
  std::optional<std::string> pinned_profile;
  // Advanced by one for each inbound message.
  std::uint64_t turn_seq = 0;
  std::optional<std::uint64_t> escalation_turn;
  std::optional<config::Effort> effort_level;
  std::optional<EscalationRecord> last_escalation;
  // Oldest first, at most 20.
  std::vector<EscalationRecord> escalation_history;
  // The routing of the newest inbound message; absent when it was not routed.
  std::optional<MessageRoute> message_route;
};

// "low", "medium", "high".
std::string_view effort_name(config::Effort effort);

// Whether a choice takes effect under the configuration's routing mode.
bool should_apply_route_choice(const config::AiConfig& config, const RouteChoice& choice);

// 2 when a tag, trimmed and lower-cased, is "strong"; 1 when one is "large"; else 0.
int profile_strength(const config::ApiProfile& profile);

// The profile's cap is set and the input of `tokens` plus its output budget would cost more.
bool exceeds_turn_cost_cap(const config::AiConfig& config, const config::ApiProfile& profile, std::uint64_t tokens);

// The strongest usable, routing-eligible profile stronger than the current one (given, else the
// active one) whose window holds `needed_tokens` and whose cost cap allows them; equal strength
// goes to the smaller priority, then to the later profile in the list. Points into
// `config.api_profiles`.
const config::ApiProfile* find_stronger_profile(const config::AiConfig& config,
                                                std::optional<std::string_view> current_profile,
                                                std::uint64_t needed_tokens);

// The estimate of a message list's tokens, as the message pipeline counts them.
using MessageTokenEstimate = std::function<std::uint64_t(std::span<const ChatMessage>)>;

struct DelegatedTask {
  std::string agent;
  std::string text;
  std::optional<std::string> team;
  std::optional<std::string> role;
  std::vector<ChatMessage> messages;
};

// The profile a delegated run should use, or none to keep its default. Routes the task (when any
// routing step is switched on), logs the decision under "ai.route.trace" and the outcome under
// "ai.route".
std::optional<std::string> route_delegation_model(const config::AiConfig& config, const DelegatedTask& task,
                                                  const MessageTokenEstimate& estimate_tokens);

// Routes an inbound message of a session (when any routing step is switched on; otherwise only
// `message_route` is cleared): a pinned profile that is usable is taken as the user's choice,
// else `request` goes to the router. The outcome is kept in `message_route` and a choice is
// applied by the rule of should_apply_route_choice, setting `routed_profile`. Logs the choice
// (or, with the policy on, that there was none) under "ai.route" and the decision under
// "ai.route.trace". Gives whether the message was routed.
bool route_turn_message(TurnRoutingState& state, const config::AiConfig& config, const RouteRequest& request);

// Escalates once per turn in auto mode when the conversation is not pinned: to a stronger profile
// when one fits (setting `routed_profile`), else by raising the effort to `effort_fallback`
// (setting `effort_level` and the session configuration's `reasoning_effort`). `history_tokens`
// is the estimate of the conversation's messages. Gives the note shown to the user and the model,
// or none when nothing changed.
std::optional<std::string> route_model_for_turn(TurnRoutingState& state, config::AiConfig& session_config,
                                                std::uint64_t history_tokens, std::string_view reason);

}  // namespace zelt::provider
