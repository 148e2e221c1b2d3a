// Byte strings as text: standard base64 (RFC 4648, with padding), URL-safe base64 without
// padding, and hexadecimal. Decoders are strict and say where the input went wrong.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace zelt::secret_guard {

// Standard alphabet (A–Z, a–z, 0–9, "+", "/") with "=" padding.
std::string base64_encode(std::string_view bytes);

// Decodes the standard alphabet with canonical padding; no white space or other bytes are
// accepted. Errors name the offending byte and its offset, or the bad length or padding.
Result<std::string> base64_decode(std::string_view text);

// URL-safe alphabet (A–Z, a–z, 0–9, "-", "_") without "=" padding (RFC 4648 section 5), as
// tokens and JSON web tokens use it.
std::string base64url_encode_unpadded(std::string_view bytes);

// Decodes the URL-safe alphabet ("-" and "_") without padding, as JSON web tokens use it.
Result<std::string> base64url_decode_unpadded(std::string_view text);

// Two digits per byte, upper or lower case.
std::string hex_encode_upper(std::string_view bytes);
std::string hex_encode_lower(std::string_view bytes);

// Decodes hexadecimal digits of either case; the length must be even.
Result<std::string> hex_decode(std::string_view text);

}  // namespace zelt::secret_guard
