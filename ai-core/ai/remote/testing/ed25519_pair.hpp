// Test helper: an Ed25519 key pair made by OpenSSL, with its public key and signatures as the
// lower-case hexadecimal Discord uses. Header-only; tests only.
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <string>
#include <string_view>

#include "ai/secret_guard/binary_text.hpp"

namespace zelt::remote::testing {

class Ed25519Pair {
 public:
  Ed25519Pair() : key_(nullptr, &EVP_PKEY_free) {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> make(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                     &EVP_PKEY_CTX_free);
    EVP_PKEY* raw = nullptr;
    if (make && EVP_PKEY_keygen_init(make.get()) == 1 && EVP_PKEY_keygen(make.get(), &raw) == 1) key_.reset(raw);
  }
  bool valid() const { return key_ != nullptr; }
  std::string public_key_hex() const {
    std::string bytes(32, '\0');
    std::size_t size = bytes.size();
    EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(bytes.data()), &size);
    return secret_guard::hex_encode_lower(bytes);
  }
  std::string sign_hex(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::string signature(64, '\0');
    std::size_t size = signature.size();
    EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get());
    EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    return secret_guard::hex_encode_lower(signature);
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

}  // namespace zelt::remote::testing
