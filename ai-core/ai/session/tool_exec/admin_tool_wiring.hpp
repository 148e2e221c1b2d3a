// Fills the administrative tools' service slots with what this build has: the configuration
// store's loader and its locked load-change-save, the permission categories, the channel origin,
// the stored and turn grants with the agent's tool disclosure, and the state notes of
// configuration changes, and the self-configuration operations (value paths, plans, rollbacks).
// The self-evolution candidate of a configuration change is not in this build: that slot stays
// empty and the change is refused while self-evolution is on.
#pragma once

#include "ai/tool_catalog/execute/admin_tool_services.hpp"

namespace zelt::session {

// The services above, as a set the caller may extend before installing it.
tools::AdminToolServices builtin_admin_tool_services();

// Installs builtin_admin_tool_services() and registers the marker, self-configuration and
// access-request tool bodies. Call at start-up.
void install_admin_tools();

}  // namespace zelt::session
