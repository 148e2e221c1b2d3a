#include "ai/secret_guard/value_encryption.hpp"

namespace zelt::secret_guard {

bool is_encrypted_value(std::string_view text) { return text.starts_with(kEncryptedPrefix); }

Result<std::string> encrypt_secret(std::string_view plain) { return process_key_chain().encrypt_secret(plain); }

Result<std::string> decrypt_with_fallback_key(std::string_view stored) {
  return process_key_chain().decrypt_with_fallback_key(stored);
}

Result<MasterKey> load_master_key() { return process_key_chain().load_master_key(); }

}  // namespace zelt::secret_guard
