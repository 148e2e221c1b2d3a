// Encryption of every secret stored at rest (configuration keys and passwords, vault values,
// parameters of pending tasks) under the process's key chain. An encrypted value is the text
// "zeltv0_enc$" followed by the standard base64 of nonce (12 bytes) ‖ AES-256-GCM ciphertext ‖
// tag (16 bytes); these two functions are its only producer and reader. Any thread.
#pragma once

#include <string>
#include <string_view>

#include "ai/secret_guard/key_chain.hpp"
#include "base/error.hpp"

namespace zelt::secret_guard {

inline constexpr std::string_view kEncryptedPrefix = "zeltv0_enc$";

// True exactly when `text` begins with "zeltv0_enc$".
bool is_encrypted_value(std::string_view text);

// `process_key_chain().encrypt_secret(plain)`.
Result<std::string> encrypt_secret(std::string_view plain);

// `process_key_chain().decrypt_with_fallback_key(stored)`.
Result<std::string> decrypt_with_fallback_key(std::string_view stored);

// `process_key_chain().load_master_key()`.
Result<MasterKey> load_master_key();

}  // namespace zelt::secret_guard
