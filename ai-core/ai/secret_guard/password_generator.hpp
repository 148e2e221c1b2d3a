// Strong random passwords from the operating system's random source, and the hashes another
// system's password store wants of them (MD5, SHA-256, bcrypt, Argon2id). The generate tool and
// the vault's generate endpoint of the web server both make their passwords here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace zelt::secret_guard {

// What a password is made of. The vault's generate route takes these defaults as they stand;
// the generate tool's own default length is 20.
struct PasswordSettings {
  std::uint64_t length = 16;
  bool uppercase = true;
  bool lowercase = true;
  bool digits = true;
  bool symbols = true;
  bool exclude_ambiguous = true;  // drops 0, 1, I, O and l from every class
};

// The Argon2 bounds above which a request is refused: larger values would take the agent down.
inline constexpr std::uint32_t kArgon2MaxMemoryKib = 1024u * 1024u;  // 1 GiB
inline constexpr std::uint32_t kArgon2MaxIterations = 64;

// Nothing, or the text of the first rule `settings` breaks (length 8–256, one class at least).
Result<void> validate_password_settings(const PasswordSettings& settings);

// One password: one character of every enabled class, the rest from the pool of all enabled
// classes, shuffled; every draw unbiased from the operating system's random source.
Result<std::string> make_password(const PasswordSettings& settings);

struct PasswordHashParams {
  std::uint32_t cost = 12;                 // bcrypt
  std::uint32_t argon2_memory_kib = 19456;
  std::uint32_t argon2_iterations = 2;
  std::uint32_t argon2_parallelism = 1;
};

// The hash `name` ("md5", "sha256", "bcrypt" or "argon2", exact) of `password`: lower-case hex
// digests, bcrypt's "$2b$" modular-crypt form, or an Argon2id PHC string; or the error text.
Result<std::string> hash_password(std::string_view password, std::string_view name, const PasswordHashParams& params);

}  // namespace zelt::secret_guard
