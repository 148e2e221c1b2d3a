// The host's own pointer and keyboard: the main display's size, absolute pointer moves, mouse
// buttons, scrolling, typing a text and pressing keys. On Linux this drives the X server named by
// $DISPLAY through its test-input extension; opening fails with the X error text when there is no
// display. Every event lands on the user's real desktop, so callers gate it themselves.
//
// One object is one connection; it is used from one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <variant>

#include "base/error.hpp"

namespace zelt::platform {

enum class MouseButton : std::uint8_t { Left, Right, Middle };
enum class ScrollAxis : std::uint8_t { Horizontal, Vertical };

// The keys that have a name of their own. `Option` is a key of its own (not Alt); `Meta` is the
// Windows or Command key.
enum class NamedKey : std::uint8_t {
  Up, Down, Left, Right,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15, F16, F17, F18, F19, F20,
  Tab, Delete, Escape, End, Home, PageUp, PageDown, Return, Backspace, CapsLock,
  Shift, RightShift, Control, RightControl, Alt, Option, Meta,
};

// A key to press: a named key or the key of one character.
using InputKey = std::variant<NamedKey, char32_t>;

class DesktopInput {
 public:
  static Result<DesktopInput> open();
  DesktopInput(DesktopInput&&) noexcept;
  DesktopInput& operator=(DesktopInput&&) noexcept;
  ~DesktopInput();

  // (width, height) of the main (primary, else first) monitor.
  Result<std::pair<std::int32_t, std::int32_t>> main_display_size();
  Result<void> move_to(std::int32_t x, std::int32_t y);
  Result<void> press(MouseButton button);
  Result<void> release(MouseButton button);
  Result<void> click(MouseButton button);
  // Positive amounts scroll up (vertical) or right (horizontal), one wheel step each.
  Result<void> scroll(std::int32_t amount, ScrollAxis axis);
  // Types each character of UTF-8 `text`, whatever the keyboard layout holds.
  Result<void> type_text(std::string_view text);
  Result<void> key_press(InputKey key);
  Result<void> key_release(InputKey key);
  Result<void> key_click(InputKey key);

  struct Impl;

 private:
  explicit DesktopInput(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelt::platform
