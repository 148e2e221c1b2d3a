// Test helper: the shared Ed25519 test key with its public key and signatures as the lower-case
// hexadecimal Discord uses. Header-only; tests only.
#pragma once

#include <string>
#include <string_view>

#include "ai/secret_guard/binary_text.hpp"
#include "base/testing/ed25519_key.hpp"

namespace zelt::remote::testing {

class Ed25519Pair {
 public:
  std::string public_key_hex() const { return secret_guard::hex_encode_lower(key_.public_key()); }
  std::string sign_hex(std::string_view message) const { return secret_guard::hex_encode_lower(key_.sign(message)); }

 private:
  zelt::testing::Ed25519TestKey key_;
};

}  // namespace zelt::remote::testing
