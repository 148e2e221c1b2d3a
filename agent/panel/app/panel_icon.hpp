// The panel's window icon: a 256 × 256 RGBA PNG embedded in the program.
#pragma once

#include <string_view>

namespace zelt::panel {

std::string_view panel_icon_png();

}  // namespace zelt::panel
