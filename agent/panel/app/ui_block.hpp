// Reports of frames that blocked the window, on the process's UI-block watch (base/ui_block_watch):
// the watch's threshold (`PELORA_UI_BLOCK_MS`, 200 ms by default), its gate (one report per label
// every 10 seconds, the labels it held back listed, 256 at most), its duration texts and its sink
// (set once; without one, "[ui-block] …" lines on standard error). What the panel adds is the
// report of a whole frame, which names the reports the gate held back since the last one.
#pragma once

#include <chrono>

#include "base/ui_block_watch.hpp"

namespace zelt::panel {

// After a frame that took `elapsed`: nothing below `threshold` or while the label "frame" is held
// back by the gate; else the frame's report through the watch's sink, with the held-back labels
// taken (the list emptied).
void report_slow_frame(base::UiBlockWatch& watch, std::chrono::nanoseconds elapsed, std::chrono::milliseconds threshold);

}  // namespace zelt::panel
