// Where the desktop backends keep the screenshots they hand to the model: a decoded picture,
// normalised to the canonical 1920 x 1080 (aspect ratio not kept), stored as a new PNG named
// "screenshot-{pid}-{nanos}.png" in a folder of the system's temporary folder. Files are never
// deleted by the agent.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.hpp"
#include "base/image/image.hpp"

namespace zelt::desktop {

// `not_image` prefixes a failed resize ("... 不是有效图片"), `save_failed` a failed save.
Result<std::filesystem::path> store_normalised_screenshot(base::image::Image image, std::string_view folder,
                                                          std::string_view not_image, std::string_view save_failed);

}  // namespace zelt::desktop
