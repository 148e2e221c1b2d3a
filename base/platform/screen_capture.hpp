// Pictures of the host's screen: its monitors, its top-level windows (title, application name,
// size) and 8-bit RGBA captures of either. On Linux this reads the X server named by $DISPLAY
// (monitors from its RandR extension, windows from the window manager's client list, else the
// root's mapped children); opening fails with the X error text when there is no display.
//
// One object is one connection; it is used from one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace zelt::platform {

struct MonitorInfo {
  std::string name;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool primary = false;
};

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // row by row, 4 bytes a pixel
};

struct WindowHandle {
  std::uint64_t id = 0;
};

class ScreenCapture {
 public:
  static Result<ScreenCapture> open();
  ScreenCapture(ScreenCapture&&) noexcept;
  ScreenCapture& operator=(ScreenCapture&&) noexcept;
  ~ScreenCapture();

  Result<std::vector<MonitorInfo>> monitors();
  Result<std::vector<WindowHandle>> windows();
  Result<std::string> window_title(WindowHandle window);
  Result<std::string> window_app_name(WindowHandle window);
  Result<std::pair<std::uint32_t, std::uint32_t>> window_size(WindowHandle window);
  Result<RgbaImage> capture_monitor(const MonitorInfo& monitor);
  Result<RgbaImage> capture_window(WindowHandle window);

  struct Impl;

 private:
  explicit ScreenCapture(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelt::platform
