// The slash commands' team-room members over the team rooms of this library: a remote chat's
// "/room" is the rooms' own chat command, and a room's log is read from its event file. The
// pairing members are those of the chat pairing store. Installed once at program start.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ai/remote/pairing_slash_services.hpp"

namespace zelt::team_im {

class TeamSlashServices : public remote::PairingSlashServices {
 public:
  // handle_team_im_command with the session's configuration.
  std::optional<std::string> team_room_command(session::Session& session, std::string_view source,
                                               std::string_view line) override;
  // render_room_log.
  Result<std::string> room_log_text(session::Session& session, std::string_view project_root, std::string_view org_id,
                                    std::string_view room, std::size_t count) override;
};

}  // namespace zelt::team_im
