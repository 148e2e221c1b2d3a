#include "agent/panel/app/panel_style.hpp"

#include <cstring>
#include <vector>

#include <imgui.h>

#include "base/file_bytes.hpp"

namespace zelt::panel {

namespace fs = std::filesystem;

namespace {

ImVec4 rgb(int r, int g, int b) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f); }

constexpr float kFontSize = 16.0f;

}  // namespace

std::span<const fs::path> cjk_font_candidates() {
  static const fs::path candidates[] = {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
                                        "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                                        "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"};
  return candidates;
}

void apply_panel_theme() {
  ImGui::StyleColorsDark();
  ImVec4* colours = ImGui::GetStyle().Colors;
  colours[ImGuiCol_WindowBg] = rgb(0x11, 0x11, 0x11);
  colours[ImGuiCol_ChildBg] = rgb(0x1A, 0x1A, 0x2E);
  colours[ImGuiCol_PopupBg] = rgb(0x1A, 0x1A, 0x2E);
  colours[ImGuiCol_FrameBg] = rgb(0x22, 0x22, 0x22);
  colours[ImGuiCol_ScrollbarBg] = rgb(0x22, 0x22, 0x22);
  colours[ImGuiCol_TextSelectedBg] = rgb(0xE9, 0x45, 0x60);
  // The selected tab and list row carry the selection colour.
  colours[ImGuiCol_Header] = rgb(0xE9, 0x45, 0x60);
}

std::optional<std::string> load_cjk_fonts(std::span<const fs::path> candidates, std::vector<std::string>* used) {
  std::vector<std::pair<fs::path, std::string>> counted;
  for (const fs::path& candidate : candidates) {
    std::error_code ec;
    if (!fs::is_regular_file(candidate, ec)) continue;
    auto bytes = base::read_file_bytes(candidate);
    if (!bytes || !*bytes || (*bytes)->empty()) continue;
    counted.emplace_back(candidate, std::move(**bytes));
  }
  if (counted.empty()) return std::string("未找到系统中文字体，界面中文可能显示为方框。");

  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  atlas->Clear();
  for (std::size_t n = 0; n < counted.size(); ++n) {
    ImFontConfig config;
    config.MergeMode = n > 0;
    config.GlyphOffset = ImVec2(0.0f, -1.5f);
    std::snprintf(config.Name, sizeof config.Name, "cjk_%zu", n);
    // The atlas owns and frees the copy.
    void* data = IM_ALLOC(counted[n].second.size());
    std::memcpy(data, counted[n].second.data(), counted[n].second.size());
    atlas->AddFontFromMemoryTTF(data, static_cast<int>(counted[n].second.size()), kFontSize, &config,
                                atlas->GetGlyphRangesChineseSimplifiedCommon());
    if (used != nullptr) used->push_back(counted[n].first.filename().string());
  }
  ImFontConfig own;
  own.MergeMode = true;
  own.SizePixels = kFontSize;
  atlas->AddFontDefault(&own);
  return std::nullopt;
}

}  // namespace zelt::panel
