// What the model is told after a tool call failed: the failure's class and the one follow-up
// note (fix and verify again, ask for a permission, retry otherwise, write a missing file first,
// or stop after too many failures in a row) that joins the pending system notes.
//
// Driver thread (they read and may reset the session's failure counters through its services).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ai/provider_error/api_error.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"

namespace zelt::session {

struct Session;

// The failure classes.
inline constexpr std::uint8_t kFailurePermission = 0;
inline constexpr std::uint8_t kFailureTimeout = 1;
inline constexpr std::uint8_t kFailureNetwork = 2;
inline constexpr std::uint8_t kFailureInvalid = 3;
inline constexpr std::uint8_t kFailureOther = 4;

// The class of `error`: by kind (network and rate limits, auth and permission, cancelled), else by
// words of its display text.
std::uint8_t classify_tool_error(const provider::ApiError& error);

// The retry hint of class `failure_class` followed by the five options for the next step.
std::string failure_hint_text(const ToolFailureCounts& counts, const ReflexionLimits& limits,
                              std::string_view tool_name, std::string_view error_text,
                              std::uint8_t failure_class);

// The follow-up note for a failure already recorded (the counters include it), or none. The stop
// note resets the failure count through the session's services.
std::optional<std::string> choose_failure_note(Session& session, std::string_view tool_name,
                                               const provider::ApiError& error, std::uint8_t failure_class,
                                               std::string_view message);

}  // namespace zelt::session
