#include "agent/panel/platform_ui/main_window.hpp"

#include <unistd.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "log/log.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zelt::panel {

namespace {

constexpr const char* kTarget = "platform.win32";

// Written once on the GUI thread, read by `wake_main_window` elsewhere.
std::atomic<std::uint64_t> g_main_window{0};
// Set while this layer has put the window off the taskbar.
std::atomic<bool> g_tool_window{false};

// The X connection GLFW opened; all calls here share it on the GUI thread.
Display* display() { return glfwGetX11Display(); }

Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

// The 32-bit items of a property (CARDINAL, ATOM, WINDOW); empty when it is missing.
std::vector<unsigned long> long_property(Display* d, Window w, Atom property, Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  if (XGetWindowProperty(d, w, property, 0, 1024, False, type, &actual, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    if (actual == type && format == 32) {
      const auto* values = reinterpret_cast<const unsigned long*>(data);
      items.assign(values, values + count);
    }
    XFree(data);
  }
  return items;
}

// The window's title: `_NET_WM_NAME`, else `WM_NAME`.
std::string window_title(Display* d, Window w) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(d, w, atom(d, "_NET_WM_NAME"), 0, 256, False, atom(d, "UTF8_STRING"), &actual, &format,
                         &count, &after, &data) == Success &&
      data != nullptr) {
    if (format == 8) title.assign(reinterpret_cast<const char*>(data), count);
    XFree(data);
  }
  if (title.empty()) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) != 0 && name != nullptr) {
      title = name;
      XFree(name);
    }
  }
  return title;
}

// The top-level client windows: the window manager's client list, else the root's children.
std::vector<Window> top_level_windows(Display* d) {
  const Window root = DefaultRootWindow(d);
  std::vector<unsigned long> listed = long_property(d, root, atom(d, "_NET_CLIENT_LIST"), XA_WINDOW);
  if (!listed.empty()) return {listed.begin(), listed.end()};
  Window root_back = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Window> windows;
  if (XQueryTree(d, root, &root_back, &parent, &children, &count) != 0 && children != nullptr) {
    windows.assign(children, children + count);
    XFree(children);
  }
  return windows;
}

bool is_viewable(Display* d, Window w) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(d, w, &attributes) != 0 && attributes.map_state == IsViewable;
}

bool is_iconic(Display* d, Window w) {
  const Atom wm_state = atom(d, "WM_STATE");
  const std::vector<unsigned long> state = long_property(d, w, wm_state, wm_state);
  return !state.empty() && state.front() == IconicState;
}

// Asks the window manager for a change of the window's state, as EWMH clients do (the message goes
// to the root window).
void send_to_root(Display* d, Window w, Atom type, long a0, long a1, long a2) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = w;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  event.xclient.data.l[0] = a0;
  event.xclient.data.l[1] = a1;
  event.xclient.data.l[2] = a2;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// Adds or removes the skip-taskbar state: asked of the window manager, and written on the window
// itself, which is what counts while no window manager runs or the window is unmapped.
void set_skip_taskbar(Display* d, Window w, bool on) {
  const Atom state = atom(d, "_NET_WM_STATE");
  const Atom skip = atom(d, "_NET_WM_STATE_SKIP_TASKBAR");
  send_to_root(d, w, state, on ? 1 : 0, static_cast<long>(skip), 1);
  std::vector<unsigned long> states = long_property(d, w, state, XA_ATOM);
  std::erase(states, skip);
  if (on) states.push_back(skip);
  XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(states.data()),
                  static_cast<int>(states.size()));
  XFlush(d);
}

std::optional<Window> cached() {
  const std::uint64_t w = g_main_window.load(std::memory_order_acquire);
  if (w == 0 || display() == nullptr) return std::nullopt;
  return static_cast<Window>(w);
}

}  // namespace

void set_main_hwnd(GLFWwindow* window) {
  if (window == nullptr) return;
  const Window w = glfwGetX11Window(window);
  if (w == 0) return;
  g_main_window.store(w, std::memory_order_release);
  log::info(kTarget, fmt::format("HWND 已由 GUI 工具包设置（X 窗口 0x{:x}）", w));
}

std::uint64_t main_hwnd() { return g_main_window.load(std::memory_order_acquire); }

bool find_main_hwnd() {
  if (main_hwnd() != 0) return true;
  Display* d = display();
  if (d != nullptr) {
    const Atom pid_atom = atom(d, "_NET_WM_PID");
    const auto own = static_cast<unsigned long>(::getpid());
    for (const Window w : top_level_windows(d)) {
      const std::vector<unsigned long> pid = long_property(d, w, pid_atom, XA_CARDINAL);
      if (pid.empty() || pid.front() != own) continue;
      Window owner = 0;
      if (XGetTransientForHint(d, w, &owner) != 0 && owner != 0) continue;
      if (window_title(d, w).empty()) continue;
      g_main_window.store(w, std::memory_order_release);
      break;
    }
  }
  if (main_hwnd() == 0) {
    log::warn(kTarget, "HWND 未找到（窗口可能尚未创建）");
    return false;
  }
  log::info(kTarget, "HWND 已缓存");
  return true;
}

void apply_tool_window_style() {
  const auto w = cached();
  if (!w) {
    log::warn(kTarget, "hide: HWND 未缓存");
    return;
  }
  set_skip_taskbar(display(), *w, true);
  g_tool_window.store(true, std::memory_order_release);
  log::info(kTarget, "WS_EX_TOOLWINDOW 已设置");
}

void clear_tool_window_style() {
  if (!g_tool_window.exchange(false)) return;
  if (const auto w = cached()) set_skip_taskbar(display(), *w, false);
}

void hide_window_in_place() {
  const auto w = cached();
  if (!w) return;
  Display* d = display();
  XUnmapWindow(d, *w);
  // A window manager learns of a withdrawn window by a synthetic UnmapNotify on the root.
  XEvent event{};
  event.xunmap.type = UnmapNotify;
  event.xunmap.event = DefaultRootWindow(d);
  event.xunmap.window = *w;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XSync(d, False);
  log::info(kTarget,
                      fmt::format("隐藏窗口：分层透明（原地不动）is_visible={} iconic={}", is_viewable(d, *w) ? 1 : 0,
                                  is_iconic(d, *w) ? 1 : 0));
}

void restore_window() {
  const auto w = cached();
  if (!w) return;
  Display* d = display();
  const Window root = DefaultRootWindow(d);
  XMapWindow(d, *w);
  // Out of the iconic state, then active and on top.
  XWMHints hints{};
  hints.flags = StateHint;
  hints.initial_state = NormalState;
  XSetWMHints(d, *w, &hints);
  send_to_root(d, *w, atom(d, "_NET_ACTIVE_WINDOW"), 2, CurrentTime, 0);
  XSync(d, False);

  int left = 0, top = 0;
  Window child = 0;
  XTranslateCoordinates(d, *w, root, 0, 0, &left, &top, &child);
  const std::vector<unsigned long> active = long_property(d, root, atom(d, "_NET_ACTIVE_WINDOW"), XA_WINDOW);
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  const bool in_front = active.empty() ? focus == *w : active.front() == *w;
  log::info(kTarget,
                      fmt::format("恢复窗口：移到 ({}, {}) is_visible={} iconic={} 前台={}", left, top,
                                  is_viewable(d, *w) ? 1 : 0, is_iconic(d, *w) ? 1 : 0,
                                  in_front ? "是" : "否（被前台锁挡下）"));
  XRaiseWindow(d, *w);
  XFlush(d);
}

void wake_main_window() {
  if (main_hwnd() != 0) glfwPostEmptyEvent();
}

}  // namespace zelt::panel
