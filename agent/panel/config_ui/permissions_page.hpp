// The Permissions page: the schema groups of what the agent may do (permissions, the automation
// hook, the secret guard, authentication), the "full" and "readonly" presets, the default folder
// and the active project root (written only when their text was changed: trimmed, empty gives
// null), and the authorised folders with revoke, add through the desktop's folder picker and
// set-active-as-default, written back every frame. Edits reach the agent through the save row.
// GUI thread only; the folder picker blocks the frame while it is open.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace zelt::panel {

struct ConfigPageContext;

struct PermissionsPageState {
  // The folder picker behind the add button: the chosen folder, nothing when cancelled.
  std::function<Result<std::optional<std::string>>()> pick_folder;
};

// The program's folder picker (the desktop's dialog).
void install_permissions_services(PermissionsPageState& state);

void draw_permissions_page(ConfigPageContext& context, PermissionsPageState& state);

}  // namespace zelt::panel
