// The entry of `zelt-agent-panel`: claims the single-instance port, makes sure the agent's server
// answers (starting it when not), opens the window and runs the GUI loop until the panel closes it.
// Messages before the window go to standard error. Runs on the main thread, which becomes the GUI
// thread.
#pragma once

namespace zelt::panel {

// The process's exit code: 0 when another panel runs or the window closed normally; 1 when the
// GUI cannot start ("Error: …" on standard error) or the embedded icon does not decode.
int run_panel();

}  // namespace zelt::panel
