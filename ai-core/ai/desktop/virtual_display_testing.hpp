// Tests only: a virtual X server (Xvfb) of 2560 x 1440 x 24 for one test, with $DISPLAY pointing
// at it, and the test's own connection to make windows on it (`VirtualDisplay`); and the server
// alone (`Xvfb`) for a test that starts programs on it. Without an Xvfb program the test is skipped
// with the reason.
#pragma once

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::desktop::testing {

// A virtual X server of `size` ("2560x1440") run for the life of the object: Xvfb picks a free
// display number and writes it to a pipe (-displayfd); stopped by its process id. `display()` is
// empty when it did not start (no Xvfb program, or it reported nothing).
class Xvfb {
 public:
  explicit Xvfb(const char* size = "2560x1440") {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) return;
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      const std::string screen = std::string(size) + "x24";
      const int quiet = ::open("/dev/null", O_WRONLY);
      ::dup2(quiet, 1);
      ::dup2(quiet, 2);
      ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c = 0;
    while (pid_ > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // ":N", or empty.
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Whether the atom named `value` is in the window's ATOM list property `property`, e.g.
// "_NET_WM_STATE_SKIP_TASKBAR" in "_NET_WM_STATE".
inline bool has_atom_in(Display* x, Window window, const char* property, const char* value) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(x, window, XInternAtom(x, property, False), 0, 64, False, XA_ATOM, &actual, &format, &count,
                         &after, &data) == Success &&
      data != nullptr) {
    const auto* atoms = reinterpret_cast<const unsigned long*>(data);
    found = std::find(atoms, atoms + count, XInternAtom(x, value, False)) != atoms + count;
    XFree(data);
  }
  return found;
}

class VirtualDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs xvfb)";
    server_.emplace();
    ASSERT_FALSE(server_->display().empty()) << "Xvfb did not report its display";
    display_env_.emplace("DISPLAY", server_->display());
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    if (display_ != nullptr) XCloseDisplay(display_);
    server_.reset();
  }

  // A mapped top-level window of one colour (0xRRGGBB) with its title and, when given, WM_CLASS.
  Window make_window(int x, int y, unsigned width, unsigned height, unsigned long colour, const std::string& title,
                     std::optional<std::string> app) {
    const Window w = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, y, width, height, 0, 0, colour);
    XStoreName(display_, w, title.c_str());
    if (app) {
      XClassHint hint;
      std::string name = *app;
      hint.res_name = name.data();
      hint.res_class = name.data();
      XSetClassHint(display_, w, &hint);
    }
    XSelectInput(display_, w, KeyPressMask | KeyReleaseMask);
    XMapWindow(display_, w);
    XSync(display_, False);
    return w;
  }

  // The key events that reached the test's windows so far: "+name" pressed, "-name" released,
  // each by the key's first symbol.
  std::vector<std::string> key_events() {
    XSync(display_, False);
    std::vector<std::string> out;
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
      } else if (event.type == KeyPress || event.type == KeyRelease) {
        const KeySym sym = XkbKeycodeToKeysym(display_, static_cast<KeyCode>(event.xkey.keycode), 0, 0);
        const char* name = XKeysymToString(sym);
        out.push_back((event.type == KeyPress ? "+" : "-") + std::string(name != nullptr ? name : "?"));
      }
    }
    return out;
  }

  std::pair<int, int> pointer() {
    Window root = 0;
    Window child = 0;
    int x = 0;
    int y = 0;
    int wx = 0;
    int wy = 0;
    unsigned mask = 0;
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &x, &y, &wx, &wy, &mask);
    return {x, y};
  }

  Display* display_ = nullptr;
  zelt::testing::ScopedTempDir temp_;
  zelt::testing::ScopedEnv tmpdir_{"TMPDIR", temp_.path().string()};

 private:
  std::optional<Xvfb> server_;
  std::optional<zelt::testing::ScopedEnv> display_env_;
};

}  // namespace zelt::desktop::testing
