// The panel's top-level window as the desktop sees it: its X window, cached once; whether it has a
// taskbar entry; hiding it in place (unmapped, so the X server keeps its position and size) and
// bringing it back mapped, de-iconified, active and raised; and a wake-up of the GUI loop.
//
// Every operation but `wake_main_window` runs on the GUI thread (the one that runs GLFW). Without a
// cached window each is a no-op, apart from the warnings of `find_main_hwnd` and
// `apply_tool_window_style`. Log lines go to the target `platform.win32`.
#pragma once

#include <cstdint>

struct GLFWwindow;

namespace zelt::panel {

// Caches the X window of `window` (GLFW's, at creation); null changes nothing.
void set_main_hwnd(GLFWwindow* window);
// Makes sure a window is cached: else the first top-level window of this process (by
// `_NET_WM_PID`) with a title and no owner (`WM_TRANSIENT_FOR`). True when one is cached.
bool find_main_hwnd();
// The cached X window, 0 when none.
std::uint64_t main_hwnd();

// Adds `_NET_WM_STATE_SKIP_TASKBAR` to the window's state, or takes it away again (only when
// `apply_tool_window_style` added it).
void apply_tool_window_style();
void clear_tool_window_style();

// Unmaps the window; shows it again: mapped, de-iconified, `_NET_ACTIVE_WINDOW` asked of the window
// manager, raised.
void hide_window_in_place();
void restore_window();

// Wakes a GUI loop waiting for events; safe from any thread.
void wake_main_window();

}  // namespace zelt::panel
