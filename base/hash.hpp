// SHA-256 digests as lower-case hexadecimal text. The short form is the digest or key that many
// records carry; the full form is for content identity (backups, caches). Beside them the raw
// digest and the one Ed25519 signature check of the program (update manifests, tool plugins).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace zelt::base {

// SipHash-1-3 (one compression round, three finalisation rounds) of `bytes` under the 128-bit key
// (`k0`, `k1`), each half read as a little-endian word. The one keyed short-input hash of the
// program: hashed-embedding buckets, recall keys and chunk hashes use it with the zero key over a
// text's bytes followed by 0xFF (text_hash_key).
std::uint64_t siphash13(std::string_view bytes, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

// SipHash-1-3 with the zero key over `text`'s bytes followed by one 0xFF byte.
std::uint64_t text_hash_key(std::string_view text);

// The first 8 lower-case hexadecimal characters of the SHA-256 digest of `bytes`.
std::string sha256_hex(std::string_view bytes);

// All 64 lower-case hexadecimal characters of the SHA-256 digest of `bytes`.
std::string sha256_hex_full(std::string_view bytes);

// The 32 bytes of the SHA-256 digest of `bytes`.
std::string sha256_digest(std::string_view bytes);

// Whether `signature` (64 bytes) is an Ed25519 signature (RFC 8032, pure) of `message` by the
// raw 32-byte `public_key`. A signature of another length is false. Error: the key is not an
// Ed25519 public key (OpenSSL's reason). Any thread.
Result<bool> ed25519_verify(std::string_view public_key, std::string_view signature, std::string_view message);

// The reason of the oldest error OpenSSL queued on this thread (the queue is then emptied), or
// `when_none` when nothing is queued.
std::string openssl_error_text(std::string_view when_none = "unknown OpenSSL error");

}  // namespace zelt::base
