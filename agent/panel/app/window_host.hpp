// The per-frame host of the main window: takes the control port's quit and the window's close
// button, draws the top row (brand heading, page tabs, quit button), the notice line and the page,
// then the close dialog. Runs once a frame on the GUI thread, inside the toolkit's frame.
#pragma once

namespace zelt::panel {

struct PanelApp;
class WindowControl;

void draw_main_window(PanelApp& app, WindowControl& window);

// The whole frame: `draw_main_window`, timed on the steady clock; a frame at or above the
// threshold is reported (ui_block.hpp).
void panel_frame(PanelApp& app, WindowControl& window);

// The top row: "Zelt Agent" in #E94560, a separator, the 18 tabs, then the quit button.
void draw_page_nav_bar(PanelApp& app);

}  // namespace zelt::panel
