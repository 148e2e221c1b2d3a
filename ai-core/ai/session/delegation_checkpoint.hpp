// Pausing a delegation whose context came near the model's window: the run leaves the running
// delegations, the parent conversation gets the pause report with the run's context checkpoint,
// and the run stays as a paused scene of the current topic from which it can be resumed. Also
// the save of the topic's paused scenes. Driver thread, with the session it owns.
#pragma once

#include <string_view>

#include "base/time.hpp"

namespace zelt::session {

struct Session;

// Pauses the running delegation `id`: its waiting tool calls dropped, its attempt ended as paused
// near the context window with the report and status line delivered to the parent, every paused
// scene of the same agent under another id dropped (logged when that made room for a new id), its
// scene stored under `id` with the checkpoint's first 2000 characters, and the scenes saved
// (persist_delegation_state). `clock` stamps the scene. False, with nothing changed, when no
// running delegation has that id.
bool save_delegation_checkpoint(Session& session, std::string_view id,
                                const base::WallClock& clock = base::system_wall_clock());

// Writes the current topic's paused scenes through SessionServices::save_paused_delegations; a
// failure is logged as a warning and the scenes stay in memory for the next save.
void persist_delegation_state(Session& session);

}  // namespace zelt::session
