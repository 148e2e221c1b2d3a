// The permission preset that follows from an agent's id when a session takes the agent on: the
// editor may only read and write files, the general agents may run commands (never as root unless
// the user allowed sudo: a preset keeps `system.sudo` as it was) with the destructive command
// guard on, and every other agent reads and writes files and projects. The general agents and the
// editor drop the tool overrides but the Deny ones, which are global denies no preset lifts. It
// changes the session's copy only and leaves alone a set the user has customised. Any thread; the
// caller owns the set.
#pragma once

#include <string_view>

#include "ai/config/permission_settings.hpp"

namespace zelt::provider {

// The agent id is compared exactly. With `user_customized` set nothing changes. "editor" on a set
// that allows shell or sudo only marks it customised (with an INFO line under "ai.permissions"),
// since the user must have opened those by hand.
void apply_role_permission_preset(config::PermissionSet& permissions, std::string_view agent_id);

}  // namespace zelt::provider
