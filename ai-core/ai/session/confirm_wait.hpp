// The wait between a turn's rounds while tool calls are pending for the user's answer: each call
// announced once as a ConfirmRequest, a status of what awaits approval, calls of tools the
// session trusts approved without asking, every command taken while waiting, the approved calls
// run, and the confirmation time-out. Driver thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "ai/session/session_command.hpp"
#include "ai/session/session_event.hpp"
#include "ai/session/turn_commands.hpp"

namespace zelt::session {

struct Session;

// How long one receive of the wait blocks.
inline constexpr std::chrono::milliseconds kConfirmReceiveWait{250};

// The result text a pending call gets when the user rejects it and no rejection handler is
// installed.
inline constexpr std::string_view kRejectedCallText = "用户拒绝执行该工具调用，工具未执行。";

enum class ConfirmWaitEnd : std::uint8_t {
  Settled,    // nothing is pending any more
  Cancelled,  // the turn's cancel flag is set
  TimedOut,   // the pending calls were interrupted
  Stopped,    // Shutdown or the channel closed: the actor stops
};

// Runs the wait for `turn` until one of the ends above. On Stopped `shutdown` and `cancel` are
// set: the turn ends and the actor stops at its next wait.
ConfirmWaitEnd run_confirmation_wait(Session& session, const StartTurn& turn, TurnHandles& handles);

}  // namespace zelt::session
