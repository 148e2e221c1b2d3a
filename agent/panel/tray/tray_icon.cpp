#include "agent/panel/tray/panel_tray.hpp"

namespace zelt::panel {

namespace {
constexpr std::uint32_t kTrayIconSide = 32;
}  // namespace

Result<base::image::Image> tray_icon_image(const base::image::Image& source) {
  if (source.width == 0 || source.height == 0) {
    base::image::Image blank;
    blank.width = blank.height = kTrayIconSide;
    blank.has_alpha = true;
    blank.rgba.assign(std::size_t{kTrayIconSide} * kTrayIconSide * 4, 0);
    return blank;
  }
  if (source.width <= kTrayIconSide && source.height <= kTrayIconSide) return source;
  return base::image::resize_image(source, kTrayIconSide, kTrayIconSide);
}

}  // namespace zelt::panel
