// Decoding of the 32-byte keys that the plugin signature check reads as hexadecimal text (its
// trusted public keys and its signing key). Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace zelt::mcp {

using Key32 = std::array<std::uint8_t, 32>;

// Trims white space, then decodes pairs of hexadecimal digits (either case). Errors: "hex: ..."
// for an odd number of digits or a character that is no digit (naming it and its position in the
// trimmed text); "期望 32 字节，实际 {n}" when the decoded length is not 32.
std::expected<Key32, std::string> decode_hex_key_32(std::string_view text);

}  // namespace zelt::mcp
