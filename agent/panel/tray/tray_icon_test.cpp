#include <gtest/gtest.h>

#include "agent/panel/tray/panel_tray.hpp"

namespace zelt::panel {
namespace {

base::image::Image opaque(std::uint32_t width, std::uint32_t height) {
  base::image::Image image;
  image.width = width;
  image.height = height;
  image.rgba.assign(std::size_t{width} * height * 4, 200);
  return image;
}

TEST(TrayIcon, SizesTheIconForTheTray) {
  struct Case {
    std::uint32_t width, height;
    std::uint32_t want_width, want_height;
    bool transparent;
  } cases[] = {
      {16, 16, 16, 16, false},    // small enough: unscaled
      {32, 32, 32, 32, false},
      {256, 256, 32, 32, false},  // Lanczos to exactly 32 × 32
      {64, 16, 32, 32, false},    // the aspect ratio is not kept
      {0, 256, 32, 32, true},     // no width: a transparent 32 × 32
      {256, 0, 32, 32, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    auto icon = tray_icon_image(opaque(c.width, c.height));
    ASSERT_TRUE(icon) << icon.error().message;
    EXPECT_EQ(icon->width, c.want_width);
    EXPECT_EQ(icon->height, c.want_height);
    ASSERT_EQ(icon->rgba.size(), std::size_t{c.want_width} * c.want_height * 4);
    bool all_clear = true;
    for (std::size_t i = 3; i < icon->rgba.size(); i += 4) all_clear = all_clear && icon->rgba[i] == 0;
    EXPECT_EQ(all_clear, c.transparent);
  }
}

}  // namespace
}  // namespace zelt::panel
