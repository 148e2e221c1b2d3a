// The routing of an inbound message: before the message joins the history, the model router
// picks the API profile for the turn (a usable pinned profile first), the choice is applied by the
// routing mode and the outcome stays with the session for "/cost"; the turn's reasoning effort is
// then chosen for the routed profile. Nothing happens unless a routing step is switched on.
// Session thread.
#pragma once

#include <string_view>

namespace zelt::session {

struct Session;

// Routes `text` (the user's message; `has_images` when one of its attachments is an image) for
// the session's agent, team and project, estimating the history so far, the text and 8000 more.
void route_inbound_message(Session& session, std::string_view text, bool has_images);

}  // namespace zelt::session
