// What the panel sets up once at start: the update controller's first state (a package staged
// earlier is offered for installation on the first frame; else a check when the update settings
// ask for one at start) and the sink of the reports of frames that blocked the window.
#pragma once

#include <string_view>

namespace zelt::core {
class UpdateController;
}

namespace zelt::panel {

// A staged update newer than this program: Ready with its prompt shown. Otherwise a background
// check when updates are enabled and checked at start-up; else Idle with no prompt.
void init_update_controller(core::UpdateController& updates);

// "[ui-block] {report}" and a line break on standard error; nothing in the window or the logs.
// Any thread.
void report_ui_block(std::string_view report);

}  // namespace zelt::panel
