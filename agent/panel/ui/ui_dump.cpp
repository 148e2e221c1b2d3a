#include "agent/panel/ui/ui_dump.hpp"

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "base/atomic_write.hpp"
#include "base/utf8.hpp"

namespace zelt::panel {

void UiDump::begin_frame() {
  ++frame_;
  items_.clear();
}

void UiDump::record(DumpItem item) { items_.push_back(std::move(item)); }

const DumpItem* UiDump::find(std::string_view id_or_label) const {
  for (const DumpItem& item : items_)
    if (item.id == id_or_label) return &item;
  for (const DumpItem& item : items_)
    if (item.label == id_or_label) return &item;
  return nullptr;
}

nlohmann::json UiDump::to_json() const {
  nlohmann::json items = nlohmann::json::array();
  for (const DumpItem& item : items_) {
    items.push_back({{"kind", item.kind},
                     {"label", item.label},
                     {"id", item.id},
                     {"rect", {item.rect.x, item.rect.y, item.rect.w, item.rect.h}},
                     {"state", item.state},
                     {"value", item.value}});
  }
  return {{"frame", frame_}, {"page", page_}, {"window", {window_x_, window_y_}}, {"items", std::move(items)}};
}

void UiDump::end_frame(const std::optional<std::filesystem::path>& target) {
  if (!target || (items_ == written_ && page_ == written_page_)) return;
  // A text that is not UTF-8 cannot be written as JSON; the frame is skipped.
  std::string text;
  try {
    text = to_json().dump();
  } catch (const nlohmann::json::exception&) {
    return;
  }
  if (base::atomic_write_owner_only(*target, text)) {
    written_ = items_;
    written_page_ = page_;
  }
}

UiDump& ui_dump() {
  static UiDump dump;
  return dump;
}

std::optional<std::filesystem::path> ui_dump_target() {
  const char* value = std::getenv("ZELT_PANEL_UI_DUMP");
  if (value == nullptr || base::is_unicode_blank(value)) return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace zelt::panel
