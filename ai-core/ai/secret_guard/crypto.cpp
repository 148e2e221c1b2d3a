#include "ai/secret_guard/crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cassert>
#include <memory>

#include "ai/secret_guard/argon2_library.hpp"
#include "base/hash.hpp"

namespace zelt::secret_guard {
namespace {

std::string openssl_reason() { return base::openssl_error_text(); }

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

const unsigned char* bytes_of(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

SymmetricKey SymmetricKey::from_bytes(std::string_view bytes) {
  assert(bytes.size() == kKeyBytes);
  std::array<std::uint8_t, kKeyBytes> raw{};
  for (std::size_t i = 0; i < kKeyBytes && i < bytes.size(); ++i)
    raw[i] = static_cast<std::uint8_t>(bytes[i]);
  SymmetricKey key(raw);
  OPENSSL_cleanse(raw.data(), raw.size());
  return key;
}

SymmetricKey::~SymmetricKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

bool SymmetricKey::operator==(const SymmetricKey& other) const {
  return CRYPTO_memcmp(bytes_.data(), other.bytes_.data(), kKeyBytes) == 0;
}

Result<std::string> random_bytes(std::size_t n) {
  std::string out(n, '\0');
  if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
    return std::unexpected(Error(openssl_reason()));
  return out;
}

Result<std::string> aes256_gcm_seal(const SymmetricKey& key, std::string_view nonce,
                                    std::string_view plain) {
  if (nonce.size() != kNonceBytes) return std::unexpected(Error("nonce 长度错误"));
  CipherContext ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::unexpected(Error(openssl_reason()));
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), bytes_of(nonce)) != 1)
    return std::unexpected(Error(openssl_reason()));
  std::string out(plain.size() + kTagBytes, '\0');
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  int written = 0;
  if (!plain.empty() &&
      EVP_EncryptUpdate(ctx.get(), dst, &written, bytes_of(plain), static_cast<int>(plain.size())) != 1)
    return std::unexpected(Error(openssl_reason()));
  int tail = 0;
  if (EVP_EncryptFinal_ex(ctx.get(), dst + written, &tail) != 1)
    return std::unexpected(Error(openssl_reason()));
  const std::size_t body = static_cast<std::size_t>(written + tail);
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), dst + body) != 1)
    return std::unexpected(Error(openssl_reason()));
  out.resize(body + kTagBytes);
  return out;
}

Result<std::string> aes256_gcm_open(const SymmetricKey& key, std::string_view nonce,
                                    std::string_view sealed) {
  if (nonce.size() != kNonceBytes) return std::unexpected(Error("nonce 长度错误"));
  if (sealed.size() < kTagBytes) return std::unexpected(Error("密文短于认证标签"));
  const std::string_view body = sealed.substr(0, sealed.size() - kTagBytes);
  std::string tag(sealed.substr(body.size()));
  CipherContext ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::unexpected(Error(openssl_reason()));
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), bytes_of(nonce)) != 1)
    return std::unexpected(Error(openssl_reason()));
  std::string out(body.size(), '\0');
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  int written = 0;
  if (!body.empty() &&
      EVP_DecryptUpdate(ctx.get(), dst, &written, bytes_of(body), static_cast<int>(body.size())) != 1)
    return std::unexpected(Error(openssl_reason()));
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag.data()) != 1)
    return std::unexpected(Error(openssl_reason()));
  int tail = 0;
  if (EVP_DecryptFinal_ex(ctx.get(), dst + written, &tail) != 1) {
    ERR_clear_error();
    OPENSSL_cleanse(out.data(), out.size());
    return std::unexpected(Error("AES-256-GCM 认证失败"));
  }
  out.resize(static_cast<std::size_t>(written + tail));
  return out;
}

Result<SymmetricKey> pbkdf2_hmac_sha256(std::string_view password, std::string_view salt,
                                        unsigned iterations) {
  std::array<std::uint8_t, kKeyBytes> raw{};
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), bytes_of(salt),
                        static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                        static_cast<int>(raw.size()), raw.data()) != 1)
    return std::unexpected(Error(openssl_reason()));
  SymmetricKey key(raw);
  OPENSSL_cleanse(raw.data(), raw.size());
  return key;
}

Result<SymmetricKey> argon2id(std::string_view password, std::string_view salt,
                              std::uint32_t memory_kib, std::uint32_t iterations,
                              std::uint32_t parallelism) {
  const auto& library = argon2_library();
  if (!library) return std::unexpected(library.error());
  const Argon2Library& argon2 = **library;
  std::array<std::uint8_t, kKeyBytes> raw{};
  argon2_context context{};
  context.out = raw.data();
  context.outlen = static_cast<std::uint32_t>(raw.size());
  // argon2 reads the password and salt only; the casts drop const for its C interface.
  context.pwd = const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(password.data()));
  context.pwdlen = static_cast<std::uint32_t>(password.size());
  context.salt = const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(salt.data()));
  context.saltlen = static_cast<std::uint32_t>(salt.size());
  context.t_cost = iterations;
  context.m_cost = memory_kib;
  context.lanes = parallelism;
  context.threads = parallelism;
  context.version = ARGON2_VERSION_13;
  context.flags = ARGON2_DEFAULT_FLAGS;
  const int rc = argon2.ctx(&context, Argon2_id);
  if (rc != ARGON2_OK) return std::unexpected(Error(argon2.error_message(rc)));
  SymmetricKey key(raw);
  OPENSSL_cleanse(raw.data(), raw.size());
  return key;
}

}  // namespace zelt::secret_guard
