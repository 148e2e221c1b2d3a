// Test helper: the GUI toolkit's context without a window. Frames run a drawing function with the
// mouse and the typed characters set on the toolkit's input state, so a test clicks a widget at the
// rectangle the widget dump gave it and reads what the next frame drew. One object at a time.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "agent/panel/ui/ui_dump.hpp"

namespace zelt::panel::testing {

class HeadlessUi {
 public:
  HeadlessUi();
  ~HeadlessUi();
  HeadlessUi(const HeadlessUi&) = delete;
  HeadlessUi& operator=(const HeadlessUi&) = delete;

  using Draw = std::function<void()>;

  // One frame; `draw` runs inside a window covering the display (the program's main window has its
  // own, so `draw_main_window` is run with `bare` set).
  void frame(const Draw& draw, bool bare = false);

  // Clicks the item of the last frame with this id (or label): frames with the mouse over it,
  // pressed and released. False when the last frame drew no such item.
  bool click(std::string_view id_or_label, const Draw& draw, bool bare = false);

  // The same with the secondary button (a context menu opens).
  bool right_click(std::string_view id_or_label, const Draw& draw, bool bare = false);

  // Clicks a text field, selects its text, types `text` in place of it and ends the edit (Enter)
  // unless `finish` is false.
  bool type_into(std::string_view id, std::string_view text, const Draw& draw, bool bare = false, bool finish = true);

  // The display's size in points (1024 × 2400 at first); a long page may need more height, since
  // a click cannot scroll.
  void set_display_size(float width, float height);
  // Presses and releases Enter (with Shift when asked) over two frames.
  void press_enter(const Draw& draw, bool shift = false, bool bare = false);

  // The toolkit's clipboard, in memory for every headless context.
  static void set_clipboard(std::string text);
  static std::string clipboard();

  const UiDump& dump() const { return ui_dump(); }
  const DumpItem* find(std::string_view id_or_label) const { return ui_dump().find(id_or_label); }
};

}  // namespace zelt::panel::testing
