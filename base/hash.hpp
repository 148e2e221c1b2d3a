// SHA-256 digests as lower-case hexadecimal text. The short form is the digest or key that many
// records carry; the full form is for content identity (backups, caches).
#pragma once

#include <string>
#include <string_view>

namespace zelt::base {

// The first 8 lower-case hexadecimal characters of the SHA-256 digest of `bytes`.
std::string sha256_hex(std::string_view bytes);

// All 64 lower-case hexadecimal characters of the SHA-256 digest of `bytes`.
std::string sha256_hex_full(std::string_view bytes);

}  // namespace zelt::base
