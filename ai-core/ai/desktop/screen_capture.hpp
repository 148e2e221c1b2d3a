// Pictures of the user's own screen for the `capture_screen` tool and the host desktop backend:
// the first monitor, one monitor by index, or the largest window whose title holds a fragment.
// Each picture is written unscaled as a PNG into the system's temporary folder as
// "zelt_ai_{label}_{secs}.png"; a later capture of one kind within the same second adds a counter
// ("_2", "_3", ...) so that an earlier result's file is never replaced, and files are created
// exclusively, never through a link.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/platform/screen_capture.hpp"

namespace zelt::desktop {

struct CapturableWindow {
  std::string app_name;  // never empty
  std::string title;     // 31 characters or more: the first 30 and "…"
  bool operator==(const CapturableWindow&) const = default;
};

// Whether `window` is a candidate for a title fragment: its title, lower-cased by the full Unicode
// mapping, holds `lowered_fragment` (already trimmed and lower-cased by the caller). A window whose
// title cannot be read never matches.
bool window_title_matches(std::string_view lowered_fragment, platform::ScreenCapture& capture,
                          platform::WindowHandle window);

// How `window` is offered to the model: its application name and its title (empty when it cannot
// be read; over 30 characters: the first 30 and "…"). None when the application name cannot be
// read or is empty: such a window is not listed.
std::optional<CapturableWindow> window_list_entry(platform::ScreenCapture& capture, platform::WindowHandle window);

Result<std::filesystem::path> capture_full();
Result<std::filesystem::path> capture_monitor(std::uint64_t index);
Result<std::filesystem::path> capture_window(std::string_view fragment);
// Empty when the windows cannot be listed.
std::vector<CapturableWindow> list_capturable_windows();
Result<std::filesystem::path> save_capture_png(const platform::RgbaImage& image, std::string_view label);

}  // namespace zelt::desktop
