#include "base/image/image.hpp"

#include <cmath>
#include <exception>
#include <mutex>

#include <Magick++.h>

namespace zelt::base::image {
namespace {

void initialise_library() {
  static std::once_flag once;
  std::call_once(once, [] {
    Magick::InitializeMagick(nullptr);
    Magick::ResourceLimits::width(kMaxDimension);
    Magick::ResourceLimits::height(kMaxDimension);
    Magick::ResourceLimits::area(kMaxPixels);
    Magick::ResourceLimits::memory(512ull * 1024 * 1024);
    Magick::ResourceLimits::map(512ull * 1024 * 1024);
    // No pixel cache on disk: an image that does not fit the memory limit fails.
    Magick::ResourceLimits::disk(0);
    Magick::ResourceLimits::listLength(64);
  });
}

const char* coder_name(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return "PNG";
    case ImageFormat::Jpeg: return "JPEG";
    case ImageFormat::Gif: return "GIF";
    case ImageFormat::Bmp: return "BMP";
    case ImageFormat::Webp: return "WEBP";
  }
  return "PNG";
}

// Runs `work`, turning whatever the library throws into an error.
template <typename Work>
auto guarded(Work&& work) -> decltype(work()) {
  try {
    initialise_library();
    return work();
  } catch (const std::exception& error) {
    return std::unexpected(Error(error.what()));
  } catch (...) {
    return std::unexpected(Error("image library failure"));
  }
}

Result<Magick::Image> read_recognised(std::string_view bytes, bool pixels) {
  const auto format = recognise_image_format(bytes);
  if (!format) return std::unexpected(Error("unsupported image format"));
  Magick::Blob blob(bytes.data(), bytes.size());
  Magick::Image probe;
  probe.quiet(true);
  // Naming the coder (the "PNG:" prefix) means the content never selects another one.
  probe.magick(coder_name(*format));
  probe.ping(blob);
  const auto width = probe.columns();
  const auto height = probe.rows();
  if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension ||
      static_cast<std::uint64_t>(width) * height > kMaxPixels)
    return std::unexpected(Error::format("image dimensions out of range: {} x {}", width, height));
  if (!pixels) return probe;
  Magick::Image image;
  image.quiet(true);
  image.magick(coder_name(*format));
  image.read(blob);
  return image;
}

Image to_image(Magick::Image& source, bool has_alpha) {
  Image image;
  image.width = static_cast<std::uint32_t>(source.columns());
  image.height = static_cast<std::uint32_t>(source.rows());
  image.has_alpha = has_alpha;
  image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  source.write(0, 0, image.width, image.height, "RGBA", Magick::CharPixel, image.rgba.data());
  return image;
}

Result<void> check_buffer(const Image& image) {
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4)
    return std::unexpected(Error("image buffer does not match its dimensions"));
  return {};
}

Magick::Image from_image(const Image& image) {
  return Magick::Image(image.width, image.height, "RGBA", Magick::CharPixel, image.rgba.data());
}

}  // namespace

std::optional<ImageFormat> recognise_image_format(std::string_view bytes) {
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return ImageFormat::Png;
  if (bytes.starts_with("\xFF\xD8\xFF")) return ImageFormat::Jpeg;
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return ImageFormat::Gif;
  if (bytes.size() >= 26 && bytes.starts_with("BM")) return ImageFormat::Bmp;
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return ImageFormat::Webp;
  return std::nullopt;
}

Result<Image> decode_image(std::string_view bytes) {
  return guarded([&]() -> Result<Image> {
    auto image = read_recognised(bytes, true);
    if (!image) return std::unexpected(std::move(image.error()));
    return to_image(*image, image->matte());
  });
}

Result<std::pair<std::uint32_t, std::uint32_t>> image_dimensions(std::string_view bytes) {
  return guarded([&]() -> Result<std::pair<std::uint32_t, std::uint32_t>> {
    auto image = read_recognised(bytes, false);
    if (!image) return std::unexpected(std::move(image.error()));
    return std::pair{static_cast<std::uint32_t>(image->columns()), static_cast<std::uint32_t>(image->rows())};
  });
}

Result<Image> resize_image(const Image& image, std::uint32_t width, std::uint32_t height) {
  if (auto checked = check_buffer(image); !checked) return std::unexpected(std::move(checked.error()));
  if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension)
    return std::unexpected(Error::format("target size out of range: {} x {}", width, height));
  return guarded([&]() -> Result<Image> {
    Magick::Image work = from_image(image);
    work.filterType(Magick::LanczosFilter);
    Magick::Geometry size(width, height);
    size.aspect(true);
    work.resize(size);
    return to_image(work, image.has_alpha);
  });
}

Result<Image> scale_image(const Image& image, double scale) {
  if (!(scale > 0) || !std::isfinite(scale)) return std::unexpected(Error("scale must be positive"));
  const auto side = [scale](std::uint32_t length) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(length * scale)));
  };
  return resize_image(image, side(image.width), side(image.height));
}

Result<std::string> encode_png(const Image& image) {
  if (auto checked = check_buffer(image); !checked) return std::unexpected(std::move(checked.error()));
  return guarded([&]() -> Result<std::string> {
    Magick::Image work = from_image(image);
    work.depth(8);
    Magick::Blob blob;
    work.write(&blob, image.has_alpha ? "PNG32" : "PNG24");
    return std::string(static_cast<const char*>(blob.data()), blob.length());
  });
}

Result<std::string> encode_jpeg(const Image& image, int quality) {
  if (auto checked = check_buffer(image); !checked) return std::unexpected(std::move(checked.error()));
  if (quality < 1 || quality > 100) return std::unexpected(Error("JPEG quality must be 1 to 100"));
  return guarded([&]() -> Result<std::string> {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(image.width) * image.height * 3);
    for (std::size_t i = 0, o = 0; i < image.rgba.size(); i += 4, o += 3) {
      rgb[o] = image.rgba[i];
      rgb[o + 1] = image.rgba[i + 1];
      rgb[o + 2] = image.rgba[i + 2];
    }
    Magick::Image work(image.width, image.height, "RGB", Magick::CharPixel, rgb.data());
    work.depth(8);
    work.quality(static_cast<std::size_t>(quality));
    Magick::Blob blob;
    work.write(&blob, "JPEG");
    return std::string(static_cast<const char*>(blob.data()), blob.length());
  });
}

}  // namespace zelt::base::image
