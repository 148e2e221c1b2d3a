// Raster images: decoding the common formats recognised from their first bytes, resizing with a
// Lanczos filter (support 3), and encoding 8-bit RGBA PNG and RGB JPEG. The work is done by the
// Magick++ library inside the image module (kImageModuleFile beside the program), opened on the
// first operation that needs it; its exceptions stop there and come back as errors. Without the
// module or the library every such operation answers one error naming the package to install.
//
// Outside bytes never choose the decoder: the format is recognised here from the content and the
// matching decoder is named, so the library's scripted, vector and address-reading readers are
// never reached. Width, height, pixel area and memory are limited so that a small file that
// claims huge dimensions fails to decode instead of exhausting the machine.
//
// Thread-safety: every function may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace zelt::base::image {

// The file name of the image module, which the build puts beside the programs.
inline constexpr const char* kImageModuleFile = "libzelt_image_magick.so";

// Whether the image module and its library could be opened; the error names the missing package.
Result<void> image_support();

enum class ImageFormat { Png, Jpeg, Gif, Bmp, Webp };

// The format of `bytes` by its signature; nothing for anything else (SVG, HEIC, TIFF, text…).
std::optional<ImageFormat> recognise_image_format(std::string_view bytes);

// A decoded image: 8-bit RGBA pixels, row by row (4 × width × height bytes), and whether the
// source carried an alpha channel.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool has_alpha = false;
  std::vector<std::uint8_t> rgba;
};

// The largest width or height, and pixel count, that decoding accepts.
inline constexpr std::uint32_t kMaxDimension = 16384;
inline constexpr std::uint64_t kMaxPixels = 64ull * 1024 * 1024;

// Decodes the first frame of a PNG, JPEG, GIF, BMP or WebP image. Errors: an unrecognised format
// ("unsupported image format"), the decoder's failure, or dimensions past the limits.
Result<Image> decode_image(std::string_view bytes);

// Just the dimensions (width, height) of a recognised image, without keeping its pixels.
Result<std::pair<std::uint32_t, std::uint32_t>> image_dimensions(std::string_view bytes);

// `image` resampled to exactly `width` × `height` (each at least 1) with the Lanczos filter.
Result<Image> resize_image(const Image& image, std::uint32_t width, std::uint32_t height);

// `image` scaled by `scale` (> 0): each side rounded, at least 1.
Result<Image> scale_image(const Image& image, double scale);

// PNG, 8 bits per channel: RGBA when the image has an alpha channel, else RGB.
Result<std::string> encode_png(const Image& image);

// JPEG of the colour channels (alpha dropped), `quality` 1 to 100.
Result<std::string> encode_jpeg(const Image& image, int quality);

}  // namespace zelt::base::image
