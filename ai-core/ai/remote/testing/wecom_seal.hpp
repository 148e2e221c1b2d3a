// Test helper: seals a plaintext the way WeCom does for callbacks (AES-256-CBC, the key's first 16
// bytes as IV, the cipher's own padding off), so tests can make ciphertexts from known messages.
// Header-only; tests only.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ai/secret_guard/binary_text.hpp"

namespace zelt::remote::testing {

// 32 key bytes 0..31; `wecom_test_aes_key` is their base64 without the final "=".
inline std::string wecom_test_key_bytes() {
  std::string key;
  for (int i = 0; i < 32; ++i) key += static_cast<char>(i);
  return key;
}
inline std::string wecom_test_aes_key() {
  auto text = secret_guard::base64_encode(wecom_test_key_bytes());
  text.pop_back();
  return text;
}

// `plain` (whole 16-byte blocks) encrypted with the test key, as base64.
inline std::string wecom_seal(std::string_view plain) {
  const auto key = wecom_test_key_bytes();
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  std::string out(plain.size() + 16, '\0');
  int n = 0, last = 0;
  EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                     reinterpret_cast<const unsigned char*>(key.data()));
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                    reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
  EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n, &last);
  out.resize(static_cast<std::size_t>(n + last));
  return secret_guard::base64_encode(out);
}

// 16 filler bytes, the big-endian length field, the message, a receiver id, then `pad` bytes of
// value `pad_byte` (the scheme's padding, or a broken one).
inline std::string wecom_frame(std::string_view message, std::uint32_t length_field, std::size_t pad,
                               unsigned char pad_byte) {
  std::string plain(16, 'r');
  for (int shift : {24, 16, 8, 0}) plain += static_cast<char>((length_field >> shift) & 0xFF);
  plain += message;
  plain += "wx-corp";
  plain.append(pad, static_cast<char>(pad_byte));
  return plain;
}

// `message` framed and padded to a multiple of 32 bytes, sealed.
inline std::string wecom_seal_message(std::string_view message) {
  auto plain = wecom_frame(message, static_cast<std::uint32_t>(message.size()), 0, 0);
  const auto pad = 32 - plain.size() % 32;
  plain.append(pad, static_cast<char>(pad));
  return wecom_seal(plain);
}

}  // namespace zelt::remote::testing
