// The close-window dialog: close only the panel, or the panel and the agent's server, or cancel;
// the choice can be remembered as the close mode, and a failed stop shows its reason.
#pragma once

namespace zelt::panel {

struct PanelApp;
class WindowControl;

// Shows the dialog's window while `close_dialog_open` is set. GUI thread only.
void draw_close_dialog(PanelApp& app, WindowControl& window);

}  // namespace zelt::panel
