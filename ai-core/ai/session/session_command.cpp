#include "ai/session/session_command.hpp"

#include <array>

namespace zelt::session {

namespace {

// In the order of the variant's alternatives.
constexpr std::array<std::string_view, 22> kCommandNames = {
    "StartTurn",       "Cancel",           "Interrupt",          "RepairInterrupted", "ToolConfirm",
    "WatchdogChoice",  "TrustTool",        "ClearToolTrust",     "ToolGrantChoice",   "GrantTool",
    "RevokeToolGrant", "ReviewToolGrant",  "SetToolGrantExpiry", "PushSteering",      "RemoteConfirm",
    "PendingUserInput", "PlanAction",      "DelegationControl",  "SwitchConversation", "ReloadConfig",
    "SyncIdeState",    "Shutdown"};

static_assert(std::variant_size_v<SessionCommand> == kCommandNames.size());

}  // namespace

std::string_view session_command_name(const SessionCommand& command) {
  return kCommandNames[command.index()];
}

}  // namespace zelt::session
