#include "agent/panel/ui/text_input.hpp"

#include <algorithm>
#include <cstring>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include "agent/panel/ui/panel_text.hpp"
#include "agent/panel/ui/ui_dump.hpp"
#include "agent/panel/ui/widgets.hpp"

namespace zelt::panel::ui {

namespace {

// The per-id values of a field, each under the field's id combined with its salt.
constexpr const char* kPaste = "_zelt_agent_paste";
constexpr const char* kDelete = "_zelt_agent_delete";
constexpr const char* kPrevSel = "_prev_sel";
constexpr const char* kImeActive = "_ime_active";
constexpr const char* kCursor = "_cursor";        // the mirror's two ends follow this key
constexpr const char* kCursorApply = "_cursor_apply";  // the field takes the mirror when next edited
constexpr const char* kRefocus = "_refocus";  // the field takes the keyboard focus when next drawn

ImGuiID key(FieldId id, const char* salt) { return ImHashStr(salt, 0, id); }
ImGuiID end_key(FieldId id, const char* salt, int end) { return ImHashStr(salt, 0, id) + static_cast<ImGuiID>(end); }

// The storage of the window the field is drawn in; the menu's popup is another window, so the
// field hands its storage to the menu.
ImGuiStorage* field_storage() { return ImGui::GetStateStorage(); }

std::optional<CursorRange> load_range(ImGuiStorage* st, FieldId id, const char* salt) {
  if (!st->GetBool(key(id, salt), false)) return std::nullopt;
  return CursorRange{st->GetInt(end_key(id, salt, 1)), st->GetInt(end_key(id, salt, 2))};
}

void store_range(ImGuiStorage* st, FieldId id, const char* salt, CursorRange range) {
  st->SetBool(key(id, salt), true);
  st->SetInt(end_key(id, salt, 1), range.primary);
  st->SetInt(end_key(id, salt, 2), range.secondary);
}

int char_count(std::string_view text) {
  int n = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// The byte offset of character `index`, the end of the text for an index past it.
std::size_t byte_offset(std::string_view text, int index) {
  int n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (n == index) return i;
    ++n;
  }
  return text.size();
}

bool take_marker(ImGuiStorage* st, FieldId id, const char* salt) {
  if (!st->GetBool(key(id, salt), false)) return false;
  st->SetBool(key(id, salt), false);
  return true;
}

void focus_field(ImGuiStorage* st, FieldId id) {
  st->SetBool(key(id, kCursorApply), true);
  ImGui::ActivateItem(id);
}

void store_cursor(ImGuiStorage* st, FieldId id, CursorRange range) {
  store_range(st, id, kCursor, range);
  st->SetBool(key(id, kCursorApply), true);
}

std::optional<std::string> selection_of(ImGuiStorage* st, FieldId id, std::string_view text) {
  const auto range = load_range(st, id, kCursor);
  if (!range || range->empty()) return std::nullopt;
  const int lo = std::min(range->primary, range->secondary);
  const int hi = std::max(range->primary, range->secondary);
  const std::size_t from = byte_offset(text, lo);
  return std::string(text.substr(from, byte_offset(text, hi) - from));
}

struct CallbackState {
  ImGuiStorage* storage;
  FieldId id;
  bool enter_sends = false;
};

// Runs every frame while the field is edited: gives it a stored cursor once, then mirrors its
// cursor range in characters. For a field where Enter sends, the line break of an Enter without
// Shift is filtered out.
int mirror_cursor(ImGuiInputTextCallbackData* data) {
  auto* state = static_cast<CallbackState*>(data->UserData);
  if (data->EventFlag == ImGuiInputTextFlags_CallbackCharFilter)
    return state->enter_sends && data->EventChar == '\n' && !ImGui::GetIO().KeyShift ? 1 : 0;
  const std::string_view buffer(data->Buf, static_cast<std::size_t>(data->BufTextLen));
  if (take_marker(state->storage, state->id, kCursorApply)) {
    if (const auto range = load_range(state->storage, state->id, kCursor)) {
      data->CursorPos = static_cast<int>(byte_offset(buffer, range->primary));
      const int other = static_cast<int>(byte_offset(buffer, range->secondary));
      data->SelectionStart = std::min(data->CursorPos, other);
      data->SelectionEnd = std::max(data->CursorPos, other);
    }
  }
  const int cursor = data->CursorPos;
  int other = cursor;
  if (data->SelectionStart != data->SelectionEnd) other = cursor == data->SelectionEnd ? data->SelectionStart : data->SelectionEnd;
  const auto chars_to = [&](int bytes) {
    return char_count(buffer.substr(0, static_cast<std::size_t>(std::clamp(bytes, 0, data->BufTextLen))));
  };
  store_range(state->storage, state->id, kCursor, {chars_to(cursor), chars_to(other)});
  return 0;
}

bool menu_entry(std::string_view key_text, std::string_view id, bool enabled) {
  ImGui::BeginDisabled(!enabled);
  const bool clicked = button(localized_text(current_locale_is_english(), key_text), id);
  ImGui::EndDisabled();
  if (clicked) ImGui::CloseCurrentPopup();
  return clicked;
}

void context_menu_body(ImGuiStorage* st, FieldId id, std::string_view text, MenuForm form,
                       const std::optional<std::string>& selection) {
  const bool selected = selection.has_value() && !selection->empty();
  if (menu_entry("zelt-agent-panel-copy", "menu_copy", selected)) ImGui::SetClipboardText(selection->c_str());
  if (form == MenuForm::Editable) {
    if (menu_entry("zelt-agent-panel-cut", "menu_cut", selected)) {
      ImGui::SetClipboardText(selection->c_str());
      st->SetBool(key(id, kDelete), true);
    }
    if (menu_entry("zelt-agent-panel-delete", "menu_delete", selected)) st->SetBool(key(id, kDelete), true);
    if (menu_entry("zelt-agent-panel-paste", "menu_paste", true)) st->SetBool(key(id, kPaste), true);
    ImGui::Separator();
  }
  if (menu_entry("zelt-agent-panel-select-all", "menu_select_all", true))
    store_cursor(st, id, {char_count(text), 0});
  if (menu_entry("zelt-agent-panel-copy-all", "menu_copy_all", true) && !text.empty())
    ImGui::SetClipboardText(std::string(text).c_str());
}

void attach_menu(ImGuiStorage* st, FieldId id, std::string_view text, MenuForm form, bool secondary_click) {
  if (secondary_click) {
    const auto previous = load_range(st, id, kPrevSel);
    const auto current = load_range(st, id, kCursor);
    if (previous && !previous->empty() && current) {
      const int lo = std::min(previous->primary, previous->secondary);
      const int hi = std::max(previous->primary, previous->secondary);
      const int i = current->primary;
      if (i >= std::max(lo - 1, 0) && i <= hi + 1) store_cursor(st, id, *previous);
    }
  }
  const std::optional<std::string> selection = selection_of(st, id, text);
  if (ImGui::BeginPopupContextItem(fmt::format("##menu{}", id).c_str())) {
    context_menu_body(st, id, text, form, selection);
    ImGui::EndPopup();
  }
  if (const auto range = load_range(st, id, kCursor); range && !range->empty()) store_range(st, id, kPrevSel, *range);
}

bool paste_into(ImGuiStorage* st, FieldId id, std::string& text) {
  if (!take_marker(st, id, kPaste)) return false;
  const char* clipboard = ImGui::GetClipboardText();
  if (clipboard == nullptr || *clipboard == '\0') return false;
  const std::string inserted(clipboard);
  const auto range = load_range(st, id, kCursor);
  const int count = char_count(text);
  int at = count;
  if (range) {
    const int lo = std::min({range->primary, range->secondary, count});
    const int hi = std::min(std::max(range->primary, range->secondary), count);
    if (lo != hi) text.erase(byte_offset(text, lo), byte_offset(text, hi) - byte_offset(text, lo));
    at = lo;
  }
  text.insert(byte_offset(text, at), inserted);
  const int after = at + char_count(inserted);
  store_cursor(st, id, {after, after});
  focus_field(st, id);
  return true;
}

bool delete_from(ImGuiStorage* st, FieldId id, std::string& text) {
  if (!take_marker(st, id, kDelete)) return false;
  if (const auto range = load_range(st, id, kCursor); range && !range->empty()) {
    const int count = char_count(text);
    const int lo = std::min({range->primary, range->secondary, count});
    const int hi = std::min(std::max(range->primary, range->secondary), count);
    text.erase(byte_offset(text, lo), byte_offset(text, hi) - byte_offset(text, lo));
    store_cursor(st, id, {lo, lo});
  }
  focus_field(st, id);
  return true;
}

// How an editable field looks and takes Enter.
struct FieldLook {
  float width = -1.0f;     // points; negative: the space left
  std::string_view hint;   // shown while the text is empty
  bool enter_sends = false;
};

// The hint of a multi-line field (the toolkit draws hints only in single-line fields), over the
// empty field's frame in the disabled text colour.
void draw_multiline_hint(std::string_view hint) {
  const ImVec2 at = ImGui::GetItemRectMin();
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + padding.x, at.y + padding.y), ImGui::GetColorU32(ImGuiCol_TextDisabled),
                                      hint.data(), hint.data() + hint.size());
}

// The shared part of the editable fields: the callback, the dump, the menu and its requests.
bool edit_field(std::string_view salt, std::string& text, ImGuiInputTextFlags flags, bool multiline, int rows,
                bool masked, const FieldLook& look = {}) {
  const std::string label = fmt::format("##{}", salt);
  const FieldId id = ImGui::GetID(label.c_str());
  ImGuiStorage* st = field_storage();
  CallbackState state{st, id, look.enter_sends};
  flags |= ImGuiInputTextFlags_CallbackAlways;
  if (look.enter_sends) flags |= ImGuiInputTextFlags_CallbackCharFilter;
  if (take_marker(st, id, kRefocus)) ImGui::SetKeyboardFocusHere();
  bool changed = false;
  if (multiline) {
    const float height = ImGui::GetTextLineHeight() * static_cast<float>(rows) + ImGui::GetStyle().FramePadding.y * 2;
    changed = ImGui::InputTextMultiline(label.c_str(), &text, ImVec2(look.width, height), flags, mirror_cursor, &state);
    if (text.empty() && !look.hint.empty() && !ImGui::IsItemActive()) draw_multiline_hint(look.hint);
  } else {
    ImGui::SetNextItemWidth(look.width);
    const std::string hint(look.hint);
    changed = ImGui::InputTextWithHint(label.c_str(), hint.c_str(), &text, flags, mirror_cursor, &state);
  }
  const bool active = ImGui::IsItemActive();
  const bool right_click = ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
  std::string dump_state = masked ? "masked" : "";
  if (active) dump_state += dump_state.empty() ? "active" : " active";
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  ui_dump().record({multiline ? "text_area" : "text_field", std::string(look.hint), std::string(salt),
                    DumpRect{min.x, min.y, max.x - min.x, max.y - min.y}, std::move(dump_state),
                    masked ? std::string() : text});
  attach_menu(st, id, text, (flags & ImGuiInputTextFlags_ReadOnly) ? MenuForm::ReadOnly : MenuForm::Editable,
              right_click);
  if (!(flags & ImGuiInputTextFlags_ReadOnly)) {
    changed = paste_into(st, id, text) || changed;
    changed = delete_from(st, id, text) || changed;
  }
  return changed;
}

}  // namespace

FieldId field_id(std::string_view salt) { return ImGui::GetID(fmt::format("##{}", salt).c_str()); }

std::optional<CursorRange> field_cursor(FieldId id) { return load_range(field_storage(), id, kCursor); }
void store_field_cursor(FieldId id, CursorRange range) { store_cursor(field_storage(), id, range); }
std::optional<CursorRange> remembered_selection(FieldId id) { return load_range(field_storage(), id, kPrevSel); }

void request_text_paste(FieldId id) { field_storage()->SetBool(key(id, kPaste), true); }
void request_text_delete(FieldId id) { field_storage()->SetBool(key(id, kDelete), true); }

bool text_field_paste_menu(FieldId id, std::string& text) { return paste_into(field_storage(), id, text); }
bool text_field_delete_menu(FieldId id, std::string& text) { return delete_from(field_storage(), id, text); }

std::optional<std::string> selected_text(FieldId id, std::string_view text) {
  return selection_of(field_storage(), id, text);
}

void select_all_text(FieldId id, std::string_view text) { store_cursor(field_storage(), id, {char_count(text), 0}); }

void attach_text_context_menu(FieldId id, std::string_view text, MenuForm form, bool secondary_click) {
  attach_menu(field_storage(), id, text, form, secondary_click);
}

void text_context_menu(FieldId id, std::string_view text, MenuForm form, const std::optional<std::string>& selection) {
  context_menu_body(field_storage(), id, text, form, selection);
}

bool labeled_text_field(std::string_view salt, std::string_view label_text, std::string& text, bool masked,
                        float width) {
  if (!label_text.empty()) {
    label(label_text);
    ImGui::SameLine();
  }
  return edit_field(salt, text, masked ? ImGuiInputTextFlags_Password : ImGuiInputTextFlags_None, false, 1, masked,
                    FieldLook{width, {}, false});
}

bool hinted_text_field(std::string_view salt, std::string_view hint, std::string& text, float width) {
  return edit_field(salt, text, ImGuiInputTextFlags_None, false, 1, false, FieldLook{width, hint, false});
}

bool multiline_text_field(std::string_view salt, std::string& text, int rows) {
  return edit_field(salt, text, ImGuiInputTextFlags_None, true, rows, false);
}

MessageFieldInput message_text_field(std::string_view salt, std::string& text, int rows, float width,
                                     std::string_view hint, bool enter_sends) {
  MessageFieldInput input;
  input.changed =
      edit_field(salt, text, ImGuiInputTextFlags_None, true, rows, false, FieldLook{width, hint, enter_sends});
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
  const ImGuiIO& io = ImGui::GetIO();
  const bool enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                     ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
  input.enter = enter && !io.KeyShift && field_active(field_id(salt));
  return input;
}

void clear_edited_field(FieldId id) {
  if (ImGui::GetActiveID() != id) return;
  // The toolkit edits its own copy of an active field's text: the field lets go of the old text
  // and is focused again on its next frame.
  ImGui::ClearActiveID();
  field_storage()->SetBool(key(id, kRefocus), true);
}

void selectable_text(std::string_view salt, std::string_view text) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 40.0f);
  // The toolkit's multi-line fields do not wrap: the text is broken at the wrap points the
  // toolkit's own wrapped labels use (blanks at a break dropped).
  ImFont* font = ImGui::GetFont();
  const float wrap = width - style.FramePadding.x * 2 - 4;
  std::string shown;
  const char* s = text.data();
  const char* end = text.data() + text.size();
  while (s < end) {
    const char* eol = font->CalcWordWrapPositionA(1.0f, s, end, wrap);
    if (eol == s) eol = s + 1;  // a character wider than the field still advances
    const char* newline = static_cast<const char*>(std::memchr(s, '\n', static_cast<std::size_t>(eol - s)));
    if (newline != nullptr) eol = newline;
    shown.append(s, eol);
    s = eol;
    if (s < end && *s == '\n') {
      shown += '\n';
      ++s;
      continue;
    }
    while (s < end && (*s == ' ' || *s == '\t')) ++s;
    if (s < end) shown += '\n';
  }
  const ImVec2 size = ImGui::CalcTextSize(shown.c_str(), shown.c_str() + shown.size());
  const float height = std::max(size.y, ImGui::GetFontSize()) + style.FramePadding.y * 2;
  const std::string label = fmt::format("##{}", salt);
  const FieldId id = ImGui::GetID(label.c_str());
  ImGuiStorage* st = field_storage();
  CallbackState state{st, id};
  ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
  ImGui::InputTextMultiline(label.c_str(), &shown, ImVec2(width, height),
                            ImGuiInputTextFlags_ReadOnly | ImGuiInputTextFlags_NoHorizontalScroll |
                                ImGuiInputTextFlags_CallbackAlways,
                            mirror_cursor, &state);
  ImGui::PopStyleColor();
  const bool hovered = ImGui::IsItemHovered();
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
  const bool right_click = hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  ui_dump().record({"label", std::string(text), std::string(salt), DumpRect{min.x, min.y, max.x - min.x, max.y - min.y},
                    {}, {}});
  attach_menu(st, id, shown, MenuForm::ReadOnly, right_click);
}

void text_view(std::string_view salt, std::string_view text) {
  // A copy for this frame: the user may select and copy, anything typed is gone next frame.
  std::string copy(text);
  edit_field(salt, copy, ImGuiInputTextFlags_ReadOnly, true, 4, false);
}

bool field_active(FieldId id) { return ImGui::GetActiveID() == id; }

bool ime_active(FieldId id) { return field_storage()->GetBool(key(id, kImeActive), false); }

}  // namespace zelt::panel::ui
