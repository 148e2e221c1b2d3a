// Test helper: an Ed25519 key pair made for the test, with which the test signs what the program
// must verify (update manifests, tool plugins). Header-only; tests only (they link OpenSSL through
// zelt_base).
#pragma once

#include <openssl/evp.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace zelt::testing {

class Ed25519TestKey {
 public:
  Ed25519TestKey() {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                    EVP_PKEY_CTX_free);
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &key) != 1) std::abort();
    key_.reset(key);
    unsigned char raw[32];
    std::size_t length = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key_.get(), raw, &length) != 1) std::abort();
    public_key_.assign(reinterpret_cast<const char*>(raw), length);
  }

  // The 32 raw bytes of the public key.
  const std::string& public_key() const { return public_key_; }

  // The 64 raw bytes of the signature over `message`.
  std::string sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char signature[64];
    std::size_t length = sizeof signature;
    if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature, &length, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1)
      std::abort();
    return std::string(reinterpret_cast<const char*>(signature), length);
  }

 private:
  struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  };
  std::unique_ptr<EVP_PKEY, PkeyFree> key_;
  std::string public_key_;
};

}  // namespace zelt::testing
