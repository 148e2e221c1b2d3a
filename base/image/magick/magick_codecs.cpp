// The image module: decoding, resizing and encoding through Magick++. It is a shared library of
// its own so that the program links none of Magick++ and the fifty libraries under it (GLib, X11,
// fontconfig, OpenMP…); image.cpp opens it on the first image operation. Magick's exceptions stop
// here and come back as errors.
#include <cmath>
#include <exception>
#include <mutex>
#include <vector>

#include <Magick++.h>

#include "base/image/codec_table.hpp"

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

// The caller recognised `format` from the content; naming the coder (the "PNG:" prefix) means
// the content never selects another one.
Result<Magick::Image> read_recognised(std::string_view bytes, ImageFormat format, bool pixels) {
  Magick::Blob blob(bytes.data(), bytes.size());
  Magick::Image probe;
  probe.quiet(true);
  probe.magick(coder_name(format));
  probe.ping(blob);
  const auto width = probe.columns();
  const auto height = probe.rows();
  if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension ||
      static_cast<std::uint64_t>(width) * height > kMaxPixels)
    return std::unexpected(Error::format("image dimensions out of range: {} x {}", width, height));
  if (!pixels) return probe;
  Magick::Image image;
  image.quiet(true);
  image.magick(coder_name(format));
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

Magick::Image from_image(const Image& image) {
  return Magick::Image(image.width, image.height, "RGBA", Magick::CharPixel, image.rgba.data());
}

Result<Image> decode(std::string_view bytes, ImageFormat format) {
  return guarded([&]() -> Result<Image> {
    auto image = read_recognised(bytes, format, true);
    if (!image) return std::unexpected(std::move(image.error()));
    return to_image(*image, image->matte());
  });
}

Result<std::pair<std::uint32_t, std::uint32_t>> dimensions(std::string_view bytes, ImageFormat format) {
  return guarded([&]() -> Result<std::pair<std::uint32_t, std::uint32_t>> {
    auto image = read_recognised(bytes, format, false);
    if (!image) return std::unexpected(std::move(image.error()));
    return std::pair{static_cast<std::uint32_t>(image->columns()), static_cast<std::uint32_t>(image->rows())};
  });
}

Result<Image> resize(const Image& image, std::uint32_t width, std::uint32_t height) {
  return guarded([&]() -> Result<Image> {
    Magick::Image work = from_image(image);
    work.filterType(Magick::LanczosFilter);
    Magick::Geometry size(width, height);
    size.aspect(true);
    work.resize(size);
    return to_image(work, image.has_alpha);
  });
}

Result<std::string> encode_png(const Image& image) {
  return guarded([&]() -> Result<std::string> {
    Magick::Image work = from_image(image);
    work.depth(8);
    Magick::Blob blob;
    work.write(&blob, image.has_alpha ? "PNG32" : "PNG24");
    return std::string(static_cast<const char*>(blob.data()), blob.length());
  });
}

Result<std::string> encode_jpeg(const Image& image, int quality) {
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

const CodecTable kTable{kCodecTableVersion, &decode, &dimensions, &resize, &encode_png, &encode_jpeg};

}  // namespace
}  // namespace zelt::base::image

extern "C" __attribute__((visibility("default"))) const zelt::base::image::CodecTable* zelt_image_codec_table() {
  return &zelt::base::image::kTable;
}
