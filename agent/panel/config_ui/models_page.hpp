// The Models page: the master AI switch, the API switching mode, the list of API profiles with the
// active one, the editor of the selected profile, and the save, reload and connection-test row.
// It edits the configuration document in place; nothing reaches the agent before a save.
#pragma once

namespace zelt::panel {

struct ConfigPageContext;

void draw_models_page(ConfigPageContext& context);

}  // namespace zelt::panel
