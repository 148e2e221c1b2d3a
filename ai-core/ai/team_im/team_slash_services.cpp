#include "ai/team_im/team_slash_services.hpp"

#include <filesystem>

#include "ai/session/session.hpp"
#include "ai/team_im/room_log.hpp"
#include "ai/team_im/team_im_command.hpp"

namespace zelt::team_im {

std::optional<std::string> TeamSlashServices::team_room_command(session::Session& session, std::string_view source,
                                                                std::string_view line) {
  return handle_team_im_command(session.config, source, line);
}

Result<std::string> TeamSlashServices::room_log_text(session::Session&, std::string_view project_root,
                                                     std::string_view org_id, std::string_view room,
                                                     std::size_t count) {
  return render_room_log(std::filesystem::path(project_root), org_id, room, count);
}

}  // namespace zelt::team_im
