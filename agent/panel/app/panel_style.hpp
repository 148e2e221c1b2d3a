// The panel's look on the GUI toolkit: the dark theme with the panel's colours, and the Chinese
// fonts taken from the system. GUI thread, with a toolkit context current.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace zelt::panel {

// The Linux font files tried, in order, each with face 0.
std::span<const std::filesystem::path> cjk_font_candidates();

void apply_panel_theme();

// Adds every candidate that is a readable, non-empty regular file as one font (the first as the
// base, the others merged after it, drawn 1.5 points higher), with the toolkit's own font merged
// last; the toolkit has no font families, so text and monospace both use it. Gives the warning
// "未找到系统中文字体，界面中文可能显示为方框。" and leaves the fonts alone when none counts. The
// names of the fonts used go to `used` when given.
std::optional<std::string> load_cjk_fonts(std::span<const std::filesystem::path> candidates,
                                          std::vector<std::string>* used = nullptr);

}  // namespace zelt::panel
