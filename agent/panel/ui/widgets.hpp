// The panel's thin widget layer over the GUI toolkit: every control a page draws goes through these
// calls, which draw it and record it in the frame's dump (ui_dump.hpp). Labels are the visible
// texts; `id` is the widget id salt, so two controls with one label stay apart. The toolkit stays
// inside the .cpp. GUI thread only, between a frame's start and its end.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zelt::panel::ui {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

inline constexpr Rgb kBrandRed{233, 69, 96};  // #E94560: heading, current marker, errors
inline constexpr Rgb kGood{40, 160, 80};
inline constexpr Rgb kHint{160, 160, 160};
inline constexpr Rgb kDialogError{255, 120, 120};
inline constexpr Rgb kNotice{255, 255, 0};
inline constexpr Rgb kWarning{200, 90, 40};

// A title in strong text.
void heading(std::string_view text);
void label(std::string_view text);
void colored_label(Rgb colour, std::string_view text);
// A hint: small and grey.
void hint(std::string_view text);

bool button(std::string_view label, std::string_view id = {});
bool small_button(std::string_view label, std::string_view id = {});
bool selectable(std::string_view label, bool selected, std::string_view id = {});
bool checkbox(std::string_view label, bool& value, std::string_view id = {});


// A drag-value integer field from `min` to `max`, no decimals.
bool drag_u32(std::string_view id, std::uint32_t& value, float speed, std::uint32_t min, std::uint32_t max);

// A slider from `min` to `max` with `label` and the number beside it; a move lands on `min` plus a
// multiple of `step`. The value is clamped into the range when drawn.
bool slider_u32(std::string_view label, std::string_view id, std::uint32_t& value, std::uint32_t min, std::uint32_t max,
                std::uint32_t step = 1);

// A combo box showing `preview`; the index of the entry picked this frame, or -1.
struct ComboEntry {
  std::string label;
  bool selected = false;
};
int combo(std::string_view id, std::string_view preview, std::span<const ComboEntry> entries);

void separator();
// A separator line with 6 points of space above and below it.
void spaced_separator();
void same_line();
void vertical_space(float units);

// The page/notice layer's top row: a horizontal row that wraps (the next item goes below when the
// row has no room for `width_hint` more).
void wrap_same_line(float width_hint);

// A drag-value number field from `min` to `max`, two decimals.
bool drag_double(std::string_view id, double& value, float speed, double min, double max);

// Draws what follows greyed and not editable while `disabled` (until `end_disabled`).
void begin_disabled(bool disabled);
void end_disabled();

// A framed group with an inner margin of 6 points around what is drawn until `end_framed_group`.
void begin_framed_group(std::string_view id);
void end_framed_group();

// A widget-id scope: equal ids inside two scopes are different widgets.
void push_id_scope(std::string_view scope);
void pop_id_scope();

// Hover text for the item drawn last.
void tooltip(std::string_view text);

// A text in a vertical scroll area as wide as the space left and at most `max_height` points high
// (less when the text is shorter); recorded as a label.
void scrolling_text(std::string_view id, std::string_view text, float max_height);

// Whether the mouse released a right click over the item drawn last (for context menus later).
bool last_item_hovered();

// A label in monospace (the panel has one font, so the toolkit's text; the dump says "monospace").
void monospace_label(std::string_view text);
// A label in the toolkit's weak (dimmed) text colour.
void weak_label(std::string_view text);
// A small turning arc, one text line high, for something that is on its way.
void spinner(std::string_view id);
// A collapsible section's header, closed when first shown (the toolkit keeps it open or closed by
// `id` after that); true while it is open.
bool collapsing_section(std::string_view title, std::string_view id);
// The height left below the cursor in the current window.
float available_height();
// A scroll area as wide as the space left, as high as what was drawn in it the frame before, at
// most `max_height` (the space left when not positive); it scrolls vertically, and sideways too
// with `sideways`. Everything drawn until `end_scroll_area` goes inside it. With `follow`, an area
// scrolled to its bottom stays at the bottom as it grows (new lines stay in view).
enum class ScrollFollow : bool { No, Bottom };
void begin_scroll_area(std::string_view id, float max_height, bool sideways = false);
void end_scroll_area(ScrollFollow follow = ScrollFollow::No);

// ---- The work pages' lists and boards

// A label in a smaller text; `weak` draws it in the hint colour. Not wrapped, so it keeps its width
// inside a row of columns that scrolls sideways.
void small_label(std::string_view text, bool weak);

// A column of at least `min_width` points; columns drawn one after another with `same_line`
// between them stand side by side, aligned at their top.
void begin_column(std::string_view id, float min_width);
void end_column();

// Puts the text on the system clipboard (the toolkit's; GLFW's X11 clipboard in the program).
void copy_to_clipboard(std::string_view text);

}  // namespace zelt::panel::ui
