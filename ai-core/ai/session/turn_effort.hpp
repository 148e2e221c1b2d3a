// The reasoning effort of a turn: low, medium or high for the models that accept an effort
// parameter, chosen once per turn by the inbound pipeline after routing. Without the router's
// automatic effort it is the active API profile's own effort; with it, the message, the token
// estimate, the routed task kind and the session's failure streaks decide, and a profile effort
// above the chosen level still wins. Runs on the session's driver thread; takes no lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "ai/config/ai_config.hpp"
#include "ai/config/effort.hpp"
#include "ai/provider/routing/turn_routing.hpp"

namespace zelt::session {

// What the choice reads of the session besides its routing state and configuration.
struct TurnEffortSignals {
  // Identical verification failures in a row, as the response step counts them.
  std::uint32_t verify_same_failure_streak = 0;
  // The reflexion record's count of consecutive tool failures of the same class.
  std::uint32_t reflexion_same_class_streak = 0;
  // The smallest context window of the profiles the session's requests may use; 0 when none is
  // known (no usable profile), which sets the high-effort threshold to 60000 tokens.
  std::uint32_t min_context_window = 0;
};

// Chooses the turn's effort and stores it: in `routing.effort_level` and as the session
// configuration's `reasoning_effort` (Low, Medium, High for the three levels), which the request
// builder applies. Returns the effort chosen, or absent when none applies.
//
// `text` is the user's message, `estimated_tokens` the estimate of the turn's tokens, `task_kind`
// the kind the router chose (absent without a route decision).
//
// The active profile is the one of `session_config.api_profiles` whose `id` equals
// `routing.routed_profile` when that is present, else `active_api_id`; its `effort` is the
// profile effort (absent when there is no such profile).
//  - `model_routing.auto_effort` off: without a profile effort `effort_level` becomes absent,
//    `reasoning_effort` is left as it is and nothing is logged; otherwise the profile effort.
//  - `auto_effort` on: the kind is "code" when `task_kind` contains "code", else "research" for
//    "research", else "long" for "long", else "code" when the ASCII-lower-cased `text` contains
//    "test", "fix" or "代码". The level is high for a failure streak, a "research" or "long" kind,
//    or an estimate above 3/5 of `signals.min_context_window` (60000 when that is 0); else medium
//    for a "code" kind, an estimate of 8000 or more, or a `max_tier` above Core; else low. A
//    profile effort above the level wins.
// Each chosen effort logs INFO under "ai.route":
// "effort={low|medium|high} source={auto|profile} profile_effort={None|Some(\"low\")…} est_tokens={n}".
std::optional<config::Effort> select_turn_effort(provider::TurnRoutingState& routing, config::AiConfig& session_config,
                                                 std::string_view text, std::uint64_t estimated_tokens,
                                                 std::optional<std::string_view> task_kind,
                                                 const TurnEffortSignals& signals);

}  // namespace zelt::session
