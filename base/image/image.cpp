#include "base/image/image.hpp"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "base/image/codec_table.hpp"
#include "base/platform/shared_library.hpp"

namespace zelt::base::image {
namespace {

// The Debian package whose absence makes the module fail to open.
constexpr const char* kImagePackage = "libmagick++-6.q16-8";

// The module lies beside the running program; ZELT_IMAGE_MODULE names another file (tests use it
// to stand for a machine without the image library).
std::filesystem::path module_path() {
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (ec ? std::filesystem::path() : program.parent_path()) / kImageModuleFile;
}

// Opens the module once per process (never closed). The module links Magick++ by its soname, so
// the dynamic loader finds the library as for any program; when it or the module is missing,
// every image operation answers the same error.
const Result<const CodecTable*>& codecs() {
  static const Result<const CodecTable*> loaded = []() -> Result<const CodecTable*> {
    const auto module =
        platform::SharedLibrary::open({module_path().string(), "image support", kImagePackage, "ZELT_IMAGE_MODULE"});
    if (!module) return std::unexpected(module.error());
    const CodecTable* (*entry)() = nullptr;
    const CodecTable* table = module->bind({{entry, kCodecTableSymbol}}) ? entry() : nullptr;
    if (table == nullptr || table->version != kCodecTableVersion)
      return std::unexpected(Error::format("image support is not available: {} is not this build's image module",
                                           module->file()));
    return table;
  }();
  return loaded;
}

Result<void> check_buffer(const Image& image) {
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4)
    return std::unexpected(Error("image buffer does not match its dimensions"));
  return {};
}

Result<ImageFormat> recognised(std::string_view bytes) {
  const auto format = recognise_image_format(bytes);
  if (!format) return std::unexpected(Error("unsupported image format"));
  return *format;
}

}  // namespace

Result<void> image_support() {
  const auto& table = codecs();
  if (!table) return std::unexpected(table.error());
  return {};
}

std::optional<ImageFormat> recognise_image_format(std::string_view bytes) {
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return ImageFormat::Png;
  if (bytes.starts_with("\xFF\xD8\xFF")) return ImageFormat::Jpeg;
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return ImageFormat::Gif;
  if (bytes.size() >= 26 && bytes.starts_with("BM")) return ImageFormat::Bmp;
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return ImageFormat::Webp;
  return std::nullopt;
}

Result<Image> decode_image(std::string_view bytes) {
  const auto format = ZELT_TRY(recognised(bytes));
  const auto& table = codecs();
  if (!table) return std::unexpected(table.error());
  return (*table)->decode(bytes, format);
}

Result<std::pair<std::uint32_t, std::uint32_t>> image_dimensions(std::string_view bytes) {
  const auto format = ZELT_TRY(recognised(bytes));
  const auto& table = codecs();
  if (!table) return std::unexpected(table.error());
  return (*table)->dimensions(bytes, format);
}

Result<Image> resize_image(const Image& image, std::uint32_t width, std::uint32_t height) {
  ZELT_TRY(check_buffer(image));
  if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension)
    return std::unexpected(Error::format("target size out of range: {} x {}", width, height));
  const auto& table = codecs();
  if (!table) return std::unexpected(table.error());
  return (*table)->resize(image, width, height);
}

Result<Image> scale_image(const Image& image, double scale) {
  if (!(scale > 0) || !std::isfinite(scale)) return std::unexpected(Error("scale must be positive"));
  const auto side = [scale](std::uint32_t length) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(length * scale)));
  };
  return resize_image(image, side(image.width), side(image.height));
}

Result<std::string> encode_png(const Image& image) {
  ZELT_TRY(check_buffer(image));
  const auto& table = codecs();
  if (!table) return std::unexpected(table.error());
  return (*table)->encode_png(image);
}

Result<std::string> encode_jpeg(const Image& image, int quality) {
  ZELT_TRY(check_buffer(image));
  if (quality < 1 || quality > 100) return std::unexpected(Error("JPEG quality must be 1 to 100"));
  const auto& table = codecs();
  if (!table) return std::unexpected(table.error());
  return (*table)->encode_jpeg(image, quality);
}

}  // namespace zelt::base::image
