// The replies of "/team" and "/room": the teams of the session's project (list, show, create,
// update, delete) and the session's binding to one, and the state, room log and roles of the bound
// team. Team writes from a remote chat run only when `team.remote_admin_enabled` is on and the
// chat's source is on `team.remote_admin_sources`; every write is on the team's journal with the
// source "slash" (a deletion whose entry cannot be written does not happen). "/room" from a remote
// chat is the team rooms' own command. Runs on the session's thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ai/session/session.hpp"
#include "ai/slash/slash_command.hpp"
#include "ai/slash/slash_services.hpp"

namespace zelt::slash {

// `remote_source` is the chat source of a remote caller (a blank one counts as local).
std::string team_command_reply(session::Session& session, const TeamAction& action,
                               std::optional<std::string_view> remote_source,
                               SlashServices& services = slash_services());

std::string room_command_reply(session::Session& session, const RoomCommand& command,
                               std::optional<std::string_view> remote_source,
                               SlashServices& services = slash_services());

}  // namespace zelt::slash
