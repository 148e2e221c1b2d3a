// The pixel size of an image file read from its header (PNG, GIF, BMP, JPEG, WebP), for the
// image-reading tool's facts. Reads at most the first 64 KiB; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

namespace zelt::tools {

// Width and height; none when the file cannot be read or its header is not one of those formats.
std::optional<std::pair<std::uint32_t, std::uint32_t>> read_image_dimensions(const std::filesystem::path& path);

}  // namespace zelt::tools
