// Where a remote turn meets the team chat rooms, which sit above the session library: the
// recording of a chat's message in its organisation's room (and the agent, organisation and tenant
// that follow from the chat's channel), and of the attachments that came with it. Installed once
// at start-up by the program; the built-in SessionServices::record_team_room_message and the turn's
// start call them. Without an installation there are no team rooms and nothing is recorded.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "ai/attachments/attachments.hpp"
#include "base/error.hpp"

namespace zelt::session {

struct Session;

using TeamRoomRecorder = std::function<Result<void>(Session&, std::string_view source, std::string_view text)>;
using TeamRoomAttachmentRecorder = std::function<void(Session&, std::string_view source,
                                                      std::span<const attachments::MessageAttachment> attachments)>;

// Replace the installed recorders (empty: none). Call before sessions run; any thread.
void install_team_room_recorder(TeamRoomRecorder recorder);
void install_team_room_attachment_recorder(TeamRoomAttachmentRecorder recorder);
// The installed recorder's answer for the turn's message; success when none is installed.
// The session's thread.
Result<void> record_in_team_room(Session& session, std::string_view source, std::string_view text);
// The installed attachment recorder for the attachments of the turn's message; nothing when none
// is installed or `attachments` is empty. The session's thread.
void record_attachments_in_team_room(Session& session, std::string_view source,
                                     std::span<const attachments::MessageAttachment> attachments);

}  // namespace zelt::session
