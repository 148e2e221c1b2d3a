// libargon2, opened on first use instead of linked: only the vault backups and the password tool
// derive or hash with Argon2, and every start of the program would load it. <argon2.h> gives the
// types and constants; include this header from .cpp files only.
#pragma once

#include <argon2.h>

#include "base/error.hpp"

namespace zelt::secret_guard {

// The functions of the library this program calls, by their names without "argon2".
struct Argon2Library {
  decltype(&::argon2_ctx) ctx = nullptr;
  decltype(&::argon2id_hash_encoded) id_hash_encoded = nullptr;
  decltype(&::argon2_encodedlen) encodedlen = nullptr;
  decltype(&::argon2_error_message) error_message = nullptr;
};

// The library, opened once per process on the first call (any thread; never closed). When it
// cannot be opened, every call answers the same error, which names the Debian package to install.
const Result<const Argon2Library*>& argon2_library();

}  // namespace zelt::secret_guard
