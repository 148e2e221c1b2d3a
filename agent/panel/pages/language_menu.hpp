// The body of the top row's language menu: one row per language the locales folder holds, the
// current one marked, a click switching the panel to it and closing the menu; without any locale
// folder, the two built-in languages. GUI thread only, inside the open menu.
#pragma once

namespace zelt::panel {

struct PanelApp;

// `english` is the panel's language flag, which marks one of the two fixed rows.
void draw_language_menu(PanelApp& app, bool english);

}  // namespace zelt::panel
