// What the panel drew in the last frame, item by item, as the thin widget layer (widgets.hpp)
// records it: kind, label, widget id, rectangle on the screen, state and value (a masked field's
// value is never kept). With `ZELT_PANEL_UI_DUMP` naming a file, every frame whose items differ from
// the previous frame's is written there atomically (mode 0600) as one JSON object, so a test of the
// running program can find a widget and check what a page shows. GUI thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zelt::panel {

struct DumpRect {
  float x = 0, y = 0, w = 0, h = 0;
  bool operator==(const DumpRect&) const = default;
};

struct DumpItem {
  std::string kind;   // "button", "checkbox", "text_field", "label", "selectable", "combo", "drag", …
  std::string label;  // the text shown
  std::string id;     // the widget id salt the page gave
  DumpRect rect;
  std::string state;  // "checked", "selected", "active", "masked"; empty otherwise
  std::string value;  // the field's text or number; empty for masked fields
  bool operator==(const DumpItem&) const = default;
};

class UiDump {
 public:
  void begin_frame();
  void record(DumpItem item);
  void set_page(std::string_view page) { page_ = page; }
  void set_window_position(int x, int y) { window_x_ = x; window_y_ = y; }
  // Writes the frame to `target` when its items or page differ from the last written frame's.
  void end_frame(const std::optional<std::filesystem::path>& target);

  const std::vector<DumpItem>& items() const { return items_; }
  std::uint64_t frame() const { return frame_; }
  // The first item of this frame with this id (or, failing that, this label).
  const DumpItem* find(std::string_view id_or_label) const;
  nlohmann::json to_json() const;

 private:
  std::uint64_t frame_ = 0;
  std::string page_;
  int window_x_ = 0, window_y_ = 0;
  std::vector<DumpItem> items_;
  std::vector<DumpItem> written_;
  std::string written_page_;
};

// The GUI thread's one dump.
UiDump& ui_dump();

// The file `ZELT_PANEL_UI_DUMP` names, when set and not blank.
std::optional<std::filesystem::path> ui_dump_target();

}  // namespace zelt::panel
