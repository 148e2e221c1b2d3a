// The cryptographic primitives under the secret guard: the operating system's random source,
// AES-256-GCM, PBKDF2-HMAC-SHA-256 and Argon2id. Keys are held in `SymmetricKey`, which prints
// as a mask and wipes its bytes when it goes away. All functions may run on any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/error.hpp"

namespace zelt::secret_guard {

inline constexpr std::size_t kKeyBytes = 32;
inline constexpr std::size_t kNonceBytes = 12;
inline constexpr std::size_t kTagBytes = 16;

// A 256-bit key. Compared in constant time; formatted as "***" so that it cannot reach a log.
class SymmetricKey {
 public:
  SymmetricKey() { bytes_.fill(0); }
  explicit SymmetricKey(const std::array<std::uint8_t, kKeyBytes>& bytes) : bytes_(bytes) {}
  // Requires exactly kKeyBytes bytes.
  static SymmetricKey from_bytes(std::string_view bytes);
  SymmetricKey(const SymmetricKey&) = default;
  SymmetricKey& operator=(const SymmetricKey&) = default;
  ~SymmetricKey();

  const std::uint8_t* data() const { return bytes_.data(); }
  // The raw bytes, for writing a key file or a credential-store entry.
  std::string_view view() const {
    return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
  }
  bool operator==(const SymmetricKey& other) const;

 private:
  std::array<std::uint8_t, kKeyBytes> bytes_;
};

// `n` bytes from the operating system's random source. Errors carry the library's reason.
Result<std::string> random_bytes(std::size_t n);

// AES-256-GCM without associated data: gives the ciphertext with the 16-byte tag appended.
// `nonce` must be kNonceBytes long.
Result<std::string> aes256_gcm_seal(const SymmetricKey& key, std::string_view nonce,
                                    std::string_view plain);

// The reverse of `aes256_gcm_seal`; fails when the tag does not match (wrong key or damaged
// data) or the input is shorter than the tag.
Result<std::string> aes256_gcm_open(const SymmetricKey& key, std::string_view nonce,
                                    std::string_view sealed);

// PBKDF2 with HMAC-SHA-256 (RFC 8018), 32 bytes of output.
Result<SymmetricKey> pbkdf2_hmac_sha256(std::string_view password, std::string_view salt,
                                        unsigned iterations);

// Argon2id, version 0x13, with the given memory in KiB, iterations and parallelism; 32 bytes.
Result<SymmetricKey> argon2id(std::string_view password, std::string_view salt,
                              std::uint32_t memory_kib, std::uint32_t iterations,
                              std::uint32_t parallelism);

}  // namespace zelt::secret_guard

template <>
struct fmt::formatter<zelt::secret_guard::SymmetricKey> : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(const zelt::secret_guard::SymmetricKey&, Context& ctx) const {
    return fmt::formatter<std::string_view>::format("***", ctx);
  }
};
