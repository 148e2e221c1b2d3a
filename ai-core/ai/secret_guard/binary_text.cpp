#include "ai/secret_guard/binary_text.hpp"

#include <array>
#include <cstdint>

namespace zelt::secret_guard {
namespace {

constexpr std::string_view kStandard =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::array<std::int8_t, 256> reverse_table(std::string_view alphabet) {
  std::array<std::int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}

constexpr auto kStandardReverse = reverse_table(kStandard);
constexpr auto kUrlSafeReverse = reverse_table(kUrlSafe);

Error invalid_symbol(unsigned char byte, std::size_t offset) {
  return Error::format("Invalid symbol {}, offset {}.", static_cast<unsigned>(byte), offset);
}

// Decodes groups of four symbols; `data` holds no padding. A trailing group of 2 or 3 symbols
// stands for 1 or 2 bytes and must not carry bits beyond them (canonical form).
Result<std::string> decode_symbols(std::string_view data, const std::array<std::int8_t, 256>& rev) {
  if (data.size() % 4 == 1)
    return std::unexpected(Error::format("Invalid input length: {}", data.size()));
  std::string out;
  out.reserve(data.size() / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const auto byte = static_cast<unsigned char>(data[i]);
    const int v = rev[byte];
    if (v < 0) return std::unexpected(invalid_symbol(byte, i));
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
    const std::size_t last = data.size() - 1;
    return std::unexpected(Error::format("Invalid last symbol {}, offset {}.",
                                         static_cast<unsigned>(static_cast<unsigned char>(data[last])), last));
  }
  return out;
}

std::string hex_encode(std::string_view bytes, std::string_view digits) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Groups of three bytes as four symbols of `alphabet`; a short last group is padded with "="
// when `pad` is set and simply ends otherwise.
std::string encode_symbols(std::string_view bytes, std::string_view alphabet, bool pad) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                            (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                            static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    out.push_back(alphabet[v & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    if (rest == 2)
      out.push_back(alphabet[(v >> 6) & 63]);
    else if (pad)
      out.push_back('=');
    if (pad) out.push_back('=');
  }
  return out;
}

}  // namespace

std::string base64_encode(std::string_view bytes) { return encode_symbols(bytes, kStandard, true); }

std::string base64url_encode_unpadded(std::string_view bytes) { return encode_symbols(bytes, kUrlSafe, false); }

Result<std::string> base64_decode(std::string_view text) {
  // The trailing run of "=" is the padding; an "=" before it is a misplaced symbol.
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == '=') --end;
  const std::string_view data = text.substr(0, end);
  for (std::size_t i = 0; i < data.size(); ++i) {
    const auto byte = static_cast<unsigned char>(data[i]);
    if (kStandardReverse[byte] < 0) return std::unexpected(invalid_symbol(byte, i));
  }
  // 4k+1 symbols encode no byte sequence, padded or not; any other count needs exactly the
  // padding that fills its last group of four.
  if (data.size() % 4 == 1) return std::unexpected(Error::format("Invalid input length: {}", data.size()));
  if (text.size() - end != (4 - data.size() % 4) % 4) return std::unexpected(Error("Invalid padding"));
  return decode_symbols(data, kStandardReverse);
}

Result<std::string> base64url_decode_unpadded(std::string_view text) {
  return decode_symbols(text, kUrlSafeReverse);
}

std::string hex_encode_upper(std::string_view bytes) { return hex_encode(bytes, "0123456789ABCDEF"); }
std::string hex_encode_lower(std::string_view bytes) { return hex_encode(bytes, "0123456789abcdef"); }

Result<std::string> hex_decode(std::string_view text) {
  if (text.size() % 2 != 0) return std::unexpected(Error("Odd number of digits"));
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = hex_value(text[i]);
    const int lo = hex_value(text[i + 1]);
    if (hi < 0 || lo < 0) {
      const std::size_t at = hi < 0 ? i : i + 1;
      return std::unexpected(Error::format("Invalid character '{}' at position {}", text[at], at));
    }
    out.push_back(static_cast<char>((hi << 4) | lo));
  }
  return out;
}

}  // namespace zelt::secret_guard
