// Where a remote turn meets the team chat rooms, which sit above the session library: the
// recording of a chat's message in its organisation's room (and the agent, organisation and tenant
// that follow from the chat's channel). Installed once at start-up by the program; the built-in
// SessionServices::record_team_room_message calls it. Without an installation there are no team
// rooms and nothing is recorded.
#pragma once

#include <functional>
#include <string_view>

#include "base/error.hpp"

namespace zelt::session {

struct Session;

using TeamRoomRecorder = std::function<Result<void>(Session&, std::string_view source, std::string_view text)>;

// Replaces the installed recorder (empty: none). Call before sessions run; any thread.
void install_team_room_recorder(TeamRoomRecorder recorder);
// The installed recorder's answer for the turn's message; success when none is installed.
// The session's thread.
Result<void> record_in_team_room(Session& session, std::string_view source, std::string_view text);

}  // namespace zelt::session
