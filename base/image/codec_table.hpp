// The table of image operations that the image module exports. The module is our own shared
// library, built with this tree and the same compiler, so the table passes the library's own
// types; the loader (image.cpp) opens it on the first image operation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/image/image.hpp"

namespace zelt::base::image {

// Raised whenever an entry's signature changes, so a stale module is refused rather than called.
inline constexpr int kCodecTableVersion = 1;

struct CodecTable {
  int version = kCodecTableVersion;
  Result<Image> (*decode)(std::string_view bytes, ImageFormat format) = nullptr;
  Result<std::pair<std::uint32_t, std::uint32_t>> (*dimensions)(std::string_view bytes, ImageFormat format) = nullptr;
  Result<Image> (*resize)(const Image& image, std::uint32_t width, std::uint32_t height) = nullptr;
  Result<std::string> (*encode_png)(const Image& image) = nullptr;
  Result<std::string> (*encode_jpeg)(const Image& image, int quality) = nullptr;
};

// The module's one exported symbol: returns its table (static storage, never freed).
inline constexpr const char* kCodecTableSymbol = "zelt_image_codec_table";

}  // namespace zelt::base::image
