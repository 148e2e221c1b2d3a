// The panel's text fields and their right-click menu: copy, cut, delete, paste, select all and
// copy all (read-only text: copy, select all, copy all). The menu is a popup drawn after the
// field, so it cannot touch the field's text: paste and delete (and the delete half of cut) leave a
// one-shot marker under the field's id, which the field's own call carries out right after the
// menu. The toolkit keeps an edit state only for the field being edited, so every field's cursor
// range (in characters) is mirrored into the toolkit's per-id storage while it is edited; the menu
// acts on that mirror, and a right click next to the last selection brings it back. The clipboard
// is the toolkit's. GUI thread only, inside a frame.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelt::panel::ui {

using FieldId = unsigned int;

// Two character indices: where the cursor is, and the other end of the selection.
struct CursorRange {
  int primary = 0;
  int secondary = 0;
  bool empty() const { return primary == secondary; }
  bool operator==(const CursorRange&) const = default;
};

enum class MenuForm { Editable, ReadOnly };

// The id the field drawn with `salt` gets in the current window.
FieldId field_id(std::string_view salt);

// The field's mirrored cursor range; nothing when it was never edited (or given one).
std::optional<CursorRange> field_cursor(FieldId id);
// Stores the range (the field takes it the next time it is edited).
void store_field_cursor(FieldId id, CursorRange range);
// The last non-empty selection seen after the field was drawn.
std::optional<CursorRange> remembered_selection(FieldId id);

void request_text_paste(FieldId id);
void request_text_delete(FieldId id);

// Carries out a waiting paste: the clipboard's text replaces the selection, or goes in at the
// cursor, or at the end when the field has no cursor; the cursor ends after it. True when the text
// changed. An empty or unreadable clipboard uses up the request.
bool text_field_paste_menu(FieldId id, std::string& text);
// Carries out a waiting delete: the selection is removed and the cursor left at its start. True
// whenever a delete was waiting (also with nothing selected: the field then only gets the focus).
bool text_field_delete_menu(FieldId id, std::string& text);

// The selected characters, or nothing without a cursor range or with an empty one. Indices past the
// end of the text mean its end.
std::optional<std::string> selected_text(FieldId id, std::string_view text);
void select_all_text(FieldId id, std::string_view text);

// After a field is drawn: the selection memory and the right-click menu. `secondary_click` is
// whether the field was right-clicked this frame.
void attach_text_context_menu(FieldId id, std::string_view text, MenuForm form, bool secondary_click);

// The menu's body, drawn inside the open popup.
void text_context_menu(FieldId id, std::string_view text, MenuForm form, const std::optional<std::string>& selection);

// A single-line field as wide as the space left (masked when asked), with the menu and its paste
// and delete carried out; the label first when not empty. True when the text changed. A positive
// `width` gives the field that many points instead, so more items fit on its row.
bool labeled_text_field(std::string_view salt, std::string_view label, std::string& text, bool masked = false,
                        float width = -1.0f);
// As `labeled_text_field` without a label, showing `hint` in grey while the text is empty.
bool hinted_text_field(std::string_view salt, std::string_view hint, std::string& text, float width = -1.0f);
// A multi-line field of `rows` rows with the menu.
bool multiline_text_field(std::string_view salt, std::string& text, int rows);

// A message field: `rows` rows, `width` points wide (the space left when negative), `hint` shown
// while it is empty, the pointer a text cursor over it, the menu with its paste and delete carried
// out. With `enter_sends`, Enter without Shift adds no line break (Shift+Enter does); `enter` says
// Enter without Shift was pressed this frame while the field had the keyboard focus.
struct MessageFieldInput {
  bool changed = false;
  bool enter = false;
};
MessageFieldInput message_text_field(std::string_view salt, std::string& text, int rows, float width,
                                     std::string_view hint, bool enter_sends);
// After the program replaced the text of the field being edited (a sent message): the field lets
// go of its own copy and takes the keyboard focus again on its next frame. Nothing for a field
// that is not being edited.
void clear_edited_field(FieldId id);

// Read-only text that wraps at the width left and can be selected with the mouse, the pointer a
// text cursor over it, with the read-only menu; recorded as a label.
void selectable_text(std::string_view salt, std::string_view text);
// Read-only multi-line text, four rows of monospace, with the read-only menu.
void text_view(std::string_view salt, std::string_view text);

// Whether the field is being edited now.
bool field_active(FieldId id);

// The input method composition flag of a field; GLFW 3.3 reports no composition, so on this
// platform it stays false.
bool ime_active(FieldId id);

}  // namespace zelt::panel::ui
