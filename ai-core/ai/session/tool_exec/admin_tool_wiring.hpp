// Fills the administrative tools' service slots with what this build has: the configuration
// store's loader and its locked load-change-save, the permission categories, the channel origin,
// the stored and turn grants with the agent's tool disclosure, and the state notes of
// configuration changes, and the self-configuration operations (value paths, plans, rollbacks).
// The self-evolution candidates of these changes stand above the session: the program fills their
// slots at start-up, after installing this set.
#pragma once

#include "ai/tool_catalog/execute/admin_tool_services.hpp"

namespace zelt::session {

// The services above, as a set the caller may extend before installing it.
tools::AdminToolServices builtin_admin_tool_services();

// Installs builtin_admin_tool_services() and registers the marker, self-configuration and
// access-request tool bodies. Call at start-up.
void install_admin_tools();

}  // namespace zelt::session
