#include "ai/tool_catalog/execute/image_header.hpp"

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace zelt::tools {
namespace {

using Size = std::pair<std::uint32_t, std::uint32_t>;

std::uint32_t be16(std::string_view b, std::size_t at) {
  return (static_cast<std::uint8_t>(b[at]) << 8) | static_cast<std::uint8_t>(b[at + 1]);
}
std::uint32_t le16(std::string_view b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | (static_cast<std::uint8_t>(b[at + 1]) << 8);
}
std::uint32_t be32(std::string_view b, std::size_t at) { return (be16(b, at) << 16) | be16(b, at + 2); }
std::uint32_t le32(std::string_view b, std::size_t at) { return le16(b, at) | (le16(b, at + 2) << 16); }
std::uint32_t le24(std::string_view b, std::size_t at) { return le16(b, at) | (static_cast<std::uint8_t>(b[at + 2]) << 16); }

std::optional<Size> jpeg_size(std::string_view b) {
  std::size_t at = 2;
  while (at + 9 < b.size()) {
    if (static_cast<std::uint8_t>(b[at]) != 0xFF) return std::nullopt;
    const std::uint8_t marker = static_cast<std::uint8_t>(b[at + 1]);
    if (marker == 0xFF) { ++at; continue; }
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) return Size{be16(b, at + 7), be16(b, at + 5)};
    at += 2 + be16(b, at + 2);
  }
  return std::nullopt;
}

std::optional<Size> webp_size(std::string_view b) {
  if (b.size() < 30) return std::nullopt;
  const std::string_view chunk = b.substr(12, 4);
  if (chunk == "VP8X") return Size{le24(b, 24) + 1, le24(b, 27) + 1};
  if (chunk == "VP8L") {
    const std::uint32_t bits = le32(b, 21);
    return Size{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
  }
  if (chunk == "VP8 ") return Size{le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF};
  return std::nullopt;
}

}  // namespace

std::optional<Size> read_image_dimensions(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(65536, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  const std::string_view b = bytes;
  if (b.size() >= 24 && b.starts_with("\x89PNG\r\n\x1a\n")) return Size{be32(b, 16), be32(b, 20)};
  if (b.size() >= 10 && (b.starts_with("GIF87a") || b.starts_with("GIF89a"))) return Size{le16(b, 6), le16(b, 8)};
  if (b.size() >= 26 && b.starts_with("BM")) {
    const auto height = static_cast<std::int32_t>(le32(b, 22));
    return Size{le32(b, 18), static_cast<std::uint32_t>(std::abs(height))};
  }
  if (b.size() >= 4 && b.starts_with("\xFF\xD8")) return jpeg_size(b);
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return webp_size(b);
  return std::nullopt;
}

}  // namespace zelt::tools
