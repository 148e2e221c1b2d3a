#include "agent/panel/ui/widgets.hpp"

#include <algorithm>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include <fmt/format.h>

#include "agent/panel/ui/ui_dump.hpp"

namespace zelt::panel::ui {

namespace {

ImVec4 colour(Rgb c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f); }

// "label##id": the label shown, the id keeping controls apart.
std::string imgui_label(std::string_view label, std::string_view id) {
  if (id.empty()) return std::string(label);
  return fmt::format("{}##{}", label, id);
}

DumpRect last_rect() {
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  return {min.x, min.y, max.x - min.x, max.y - min.y};
}

void record(std::string_view kind, std::string_view label, std::string_view id, std::string state = {},
            std::string value = {}) {
  ui_dump().record(
      {std::string(kind), std::string(label), std::string(id), last_rect(), std::move(state), std::move(value)});
}

// "disabled" while drawn between begin_disabled(true) and end_disabled().
std::string button_state() {
  return (ImGui::GetCurrentContext()->CurrentItemFlags & ImGuiItemFlags_Disabled) ? "disabled" : "";
}

}  // namespace

void heading(std::string_view text) {
  // Strong text: the title drawn in the text colour, a little brighter than body text.
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  record("heading", text, {});
}

void label(std::string_view text) {
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  record("label", text, {});
}

void colored_label(Rgb c, std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour(c));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  record("label", text, {}, fmt::format("#{:02X}{:02X}{:02X}", c.r, c.g, c.b));
}

void hint(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour(kHint));
  ImGui::TextWrapped("%s", std::string(text).c_str());
  ImGui::PopStyleColor();
  record("hint", text, {});
}

bool button(std::string_view text, std::string_view id) {
  const bool clicked = ImGui::Button(imgui_label(text, id).c_str());
  record("button", text, id, button_state());
  return clicked;
}

bool small_button(std::string_view text, std::string_view id) {
  const bool clicked = ImGui::SmallButton(imgui_label(text, id).c_str());
  record("button", text, id, button_state());
  return clicked;
}

bool selectable(std::string_view text, bool selected, std::string_view id) {
  const std::string shown = imgui_label(text, id);
  const ImVec2 size = ImGui::CalcTextSize(std::string(text).c_str());
  const bool clicked = ImGui::Selectable(shown.c_str(), selected, 0, ImVec2(size.x, 0));
  record("selectable", text, id, selected ? "selected" : "");
  return clicked;
}

bool checkbox(std::string_view text, bool& value, std::string_view id) {
  const bool changed = ImGui::Checkbox(imgui_label(text, id).c_str(), &value);
  record("checkbox", text, id, value ? "checked" : "");
  return changed;
}

bool drag_u32(std::string_view id, std::uint32_t& value, float speed, std::uint32_t min, std::uint32_t max) {
  ImGui::SetNextItemWidth(160.0f);
  const bool changed = ImGui::DragScalar(fmt::format("##{}", id).c_str(), ImGuiDataType_U32, &value, speed, &min,
                                         &max, "%u", ImGuiSliderFlags_AlwaysClamp);
  record("drag", {}, id, {}, std::to_string(value));
  return changed;
}

bool slider_u32(std::string_view label, std::string_view id, std::uint32_t& value, std::uint32_t min, std::uint32_t max,
                std::uint32_t step) {
  value = std::clamp(value, min, max);
  ImGui::SetNextItemWidth(240.0f);
  bool changed = ImGui::SliderScalar(imgui_label(label, id).c_str(), ImGuiDataType_U32, &value, &min, &max, "%u",
                                     ImGuiSliderFlags_AlwaysClamp);
  if (changed && step > 1) {
    const std::uint64_t steps = (static_cast<std::uint64_t>(value - min) + step / 2) / step;
    value = static_cast<std::uint32_t>(std::min<std::uint64_t>(min + steps * step, max));
  }
  record("slider", label, id, {}, std::to_string(value));
  return changed;
}

int combo(std::string_view id, std::string_view preview, std::span<const ComboEntry> entries) {
  int picked = -1;
  ImGui::SetNextItemWidth(200.0f);
  const bool open = ImGui::BeginCombo(fmt::format("##{}", id).c_str(), std::string(preview).c_str());
  record("combo", preview, id, open ? "open" : "");
  if (open) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (ImGui::Selectable(imgui_label(entries[i].label, fmt::format("{}_{}", id, i)).c_str(), entries[i].selected))
        picked = static_cast<int>(i);
      record("selectable", entries[i].label, fmt::format("{}_{}", id, i), entries[i].selected ? "selected" : "");
    }
    ImGui::EndCombo();
  }
  return picked;
}

void separator() { ImGui::Separator(); }
void spaced_separator() {
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, 6));
}
void same_line() { ImGui::SameLine(); }
void vertical_space(float units) { ImGui::Dummy(ImVec2(0, units)); }

void wrap_same_line(float width_hint) {
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  ImGui::SameLine();
  if (ImGui::GetCursorScreenPos().x + width_hint > right) ImGui::NewLine();
}

bool drag_double(std::string_view id, double& value, float speed, double min, double max) {
  ImGui::SetNextItemWidth(160.0f);
  const bool changed = ImGui::DragScalar(fmt::format("##{}", id).c_str(), ImGuiDataType_Double, &value, speed, &min,
                                         &max, "%.2f", ImGuiSliderFlags_AlwaysClamp);
  record("drag", {}, id, {}, fmt::format("{:.2f}", value));
  return changed;
}

void begin_disabled(bool disabled) { ImGui::BeginDisabled(disabled); }
void end_disabled() { ImGui::EndDisabled(); }

void begin_framed_group(std::string_view id) {
  ImGui::PushID(std::string(id).c_str());
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::Indent(6);
}

void end_framed_group() {
  ImGui::Unindent(6);
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::EndGroup();
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  ImGui::GetWindowDrawList()->AddRect(min, ImVec2(max.x + 6, max.y), ImGui::GetColorU32(ImGuiCol_Border), 4.0f);
  ImGui::PopID();
}

void push_id_scope(std::string_view scope) { ImGui::PushID(std::string(scope).c_str()); }
void pop_id_scope() { ImGui::PopID(); }

void tooltip(std::string_view text) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(text).c_str());
}

void scrolling_text(std::string_view id, std::string_view text, float max_height) {
  const float content = ImGui::CalcTextSize(text.data(), text.data() + text.size()).y +
                        ImGui::GetStyle().WindowPadding.y * 2;
  ImGui::BeginChild(std::string(id).c_str(), ImVec2(0, content < max_height ? content : max_height), true);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  record("label", text, id);
  ImGui::EndChild();
}

bool last_item_hovered() { return ImGui::IsItemHovered(); }

void monospace_label(std::string_view text) {
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  record("label", text, {}, "monospace");
}

void weak_label(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  record("label", text, {}, "weak");
}

void spinner(std::string_view id) {
  const float size = ImGui::GetTextLineHeight();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(size, size));
  const float radius = size * 0.4f;
  const ImVec2 centre(at.x + size / 2, at.y + size / 2);
  const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->PathArcTo(centre, radius, start, start + 4.5f, 16);
  draw->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.0f);
  record("spinner", {}, id);
}

bool collapsing_section(std::string_view title, std::string_view id) {
  const bool open = ImGui::CollapsingHeader(imgui_label(title, id).c_str());
  record("section", title, id, open ? "open" : "");
  return open;
}

float available_height() { return ImGui::GetContentRegionAvail().y; }

// The storage keys (in the window around each open scroll area) of the areas' content heights.
std::vector<ImGuiID>& open_scroll_areas() {
  static std::vector<ImGuiID> keys;
  return keys;
}

void begin_scroll_area(std::string_view id, float max_height, bool sideways) {
  const std::string name(id);
  const ImGuiID key = ImGui::GetID((name + "_height").c_str());
  open_scroll_areas().push_back(key);
  const float limit = max_height > 0 ? max_height : std::max(ImGui::GetContentRegionAvail().y, 40.0f);
  // Until the area has been measured it takes all it may, so nothing it holds is clipped in the
  // first frame.
  const float last = ImGui::GetStateStorage()->GetFloat(key, limit);
  ImGui::BeginChild(name.c_str(), ImVec2(0, last < limit ? last : limit), true,
                    sideways ? ImGuiWindowFlags_HorizontalScrollbar : ImGuiWindowFlags_None);
}

void end_scroll_area(ScrollFollow follow) {
  if (follow == ScrollFollow::Bottom && ImGui::GetScrollY() >= ImGui::GetScrollMaxY()) ImGui::SetScrollHereY(1.0f);
  float content = ImGui::GetCursorPosY() + ImGui::GetStyle().WindowPadding.y;
  // Room for the sideways scroll bar, so it does not cover the last line.
  if (ImGui::GetScrollMaxX() > 0) content += ImGui::GetStyle().ScrollbarSize;
  ImGui::EndChild();
  const ImGuiID key = open_scroll_areas().back();
  open_scroll_areas().pop_back();
  ImGui::GetStateStorage()->SetFloat(key, content);
}

void small_label(std::string_view text, bool weak) {
  ImGui::SetWindowFontScale(0.85f);
  if (weak) ImGui::PushStyleColor(ImGuiCol_Text, colour(kHint));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  if (weak) ImGui::PopStyleColor();
  ImGui::SetWindowFontScale(1.0f);
  record(weak ? "hint" : "label", text, {});
}

void begin_column(std::string_view id, float min_width) {
  ImGui::PushID(std::string(id).c_str());
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(min_width, 0));
}

void end_column() {
  ImGui::EndGroup();
  ImGui::PopID();
}

void copy_to_clipboard(std::string_view text) { ImGui::SetClipboardText(std::string(text).c_str()); }

}  // namespace zelt::panel::ui
