// "/checkpoint": lists the project's checkpoints, creates a manual one or previews one. A restore
// is never done from here: it must go through the checkpoint tool, whose call the user confirms.
#pragma once

#include <string>

#include "ai/slash/slash_command.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::slash {

// The reply to a "/checkpoint" line. The thread that owns the session.
std::string checkpoint_command(session::Session& session, const CheckpointAction& action);

}  // namespace zelt::slash
