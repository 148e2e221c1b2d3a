// The window layer on a real GLFW window of a virtual X server: the window found among the
// process's windows, taken off the taskbar, unmapped and shown again where it was.
#include "agent/panel/platform_ui/main_window.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/platform/screen_capture.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
// Last: its X11 headers define macros (None, Status) that the others' names meet.
#include "ai/desktop/virtual_display_testing.hpp"

namespace zelt::panel {
namespace {

bool listed(std::uint64_t window) {
  auto capture = platform::ScreenCapture::open();
  EXPECT_TRUE(capture) << capture.error().message;
  if (!capture) return false;
  auto windows = capture->windows();
  EXPECT_TRUE(windows) << windows.error().message;
  if (!windows) return false;
  return std::any_of(windows->begin(), windows->end(), [&](const auto& w) { return w.id == window; });
}

bool skips_taskbar(Display* d, Window w) {
  return desktop::testing::has_atom_in(d, w, "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR");
}

std::pair<int, int> position(Display* d, Window w) {
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  return {x, y};
}

TEST(MainWindow, FindsHidesAndRestoresTheProcesssTitledWindow) {
  desktop::testing::Xvfb server("1280x800");
  if (server.display().empty()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs xvfb)";
  zelt::testing::ScopedEnv display_env("DISPLAY", server.display());
  ASSERT_EQ(glfwInit(), GLFW_TRUE);
  // Nothing cached yet: the wake-up does nothing and the style change only warns.
  wake_main_window();
  apply_tool_window_style();
  EXPECT_EQ(main_hwnd(), 0u);

  glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
  // In creation order: an untitled window, a titled one owned by it, then the main window.
  GLFWwindow* untitled = glfwCreateWindow(200, 100, "", nullptr, nullptr);
  GLFWwindow* owned = glfwCreateWindow(200, 100, "Owned", nullptr, nullptr);
  GLFWwindow* main = glfwCreateWindow(400, 300, "Zelt Agent", nullptr, nullptr);
  ASSERT_TRUE(untitled && owned && main);
  Display* d = glfwGetX11Display();
  XSetTransientForHint(d, glfwGetX11Window(owned), glfwGetX11Window(untitled));
  glfwSetWindowPos(main, 120, 90);
  XSync(d, False);
  const Window w = glfwGetX11Window(main);

  ASSERT_TRUE(find_main_hwnd());
  EXPECT_EQ(main_hwnd(), w);
  EXPECT_TRUE(listed(w));
  const auto before = position(d, w);

  // Clearing what was never applied leaves the state alone.
  clear_tool_window_style();
  EXPECT_FALSE(skips_taskbar(d, w));
  apply_tool_window_style();
  EXPECT_TRUE(skips_taskbar(d, w));
  hide_window_in_place();
  EXPECT_FALSE(listed(w));

  clear_tool_window_style();
  restore_window();
  EXPECT_FALSE(skips_taskbar(d, w));
  EXPECT_TRUE(listed(w));
  EXPECT_EQ(position(d, w), before);
  glfwTerminate();
}

}  // namespace
}  // namespace zelt::panel
