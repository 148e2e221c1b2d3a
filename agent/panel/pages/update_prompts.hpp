// The update prompts: a centred modal window over the main window for what the update controller
// asks the user (a new version offered, a download running, a package ready to install, a
// failure), and the controller operation each answer calls. They keep no state of their own
// between frames. GUI thread only, once per frame after the controller took in its results.
#pragma once

#include <string>

namespace zelt::core {
class UpdateController;
}

namespace zelt::panel {

// Draws the prompt of the controller's state while its prompt is visible. True when an install was
// scheduled in this frame (the panel must then stop and close); a failed install puts its text in
// `status_line` and the controller shows the failure prompt from the next frame on.
bool draw_update_prompts(bool english, core::UpdateController& updates, std::string& status_line);

// Whether one of the prompts is open in the toolkit (it keeps the mouse from every other window).
bool update_prompt_open();

}  // namespace zelt::panel
