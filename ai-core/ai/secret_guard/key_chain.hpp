// The master key and every other key that stored values may have been encrypted under. The
// master key comes from the credential store; when that is switched off or fails, from the local
// key file `master_key`; and when that cannot be had either, from a key derived from the machine
// identifier. Decryption also tries the other keys, so values written under an older key source
// still open. The process uses one chain (`process_key_chain`); tests build their own over a
// temporary folder, their own credential store and a fixed machine identifier.
//
// Log lines go to the target "ai.crypto"; no key is ever logged.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ai/secret_guard/crypto.hpp"
#include "base/error.hpp"
#include "base/platform/credential_store.hpp"

namespace zelt::secret_guard {

// The credential-store entry of the master key.
inline constexpr std::string_view kCredentialService = "zelt-agent";
inline constexpr std::string_view kMasterKeyAccount = "master-key";
// The environment variable that keeps the master key out of the credential store.
inline constexpr std::string_view kDisableKeyringVariable = "ZELT_DISABLE_OS_KEYRING";
// File names in the key folder.
inline constexpr std::string_view kLocalMasterKeyFile = "master_key";
inline constexpr std::string_view kKeySaltFile = "key_salt";
inline constexpr unsigned kDerivationIterations = 100000;

enum class MasterKeySource { CredentialStore, LocalKeyFile, MachineBound };

struct MasterKey {
  SymmetricKey key;
  MasterKeySource source = MasterKeySource::LocalKeyFile;
};

// Where a chain finds its keys. Every member must be set.
struct KeyChainSources {
  // The credential store; null when the platform has none.
  platform::CredentialStore* credential_store = nullptr;
  // Whether the credential store is switched off (read once per chain).
  std::function<bool()> keyring_disabled;
  std::function<Result<std::string>()> machine_identifier;
  // The user's local application-data folder: the legacy key's password.
  std::function<std::optional<std::filesystem::path>()> local_app_data_dir;
  // The folder of `master_key` and `key_salt` (resolved at every use).
  std::function<std::filesystem::path()> key_folder;
};

// The process's sources: the system credential store, ZELT_DISABLE_OS_KEYRING present with any
// value, /etc/machine-id, the platform's local application-data folder and the data directory's
// "ai" folder.
KeyChainSources system_key_chain_sources();

// The credential store's text of a key: trimmed, standard base64, or hexadecimal when that fails
// and the length is even; exactly 32 bytes. A text neither decodes as fails with the format
// message holding the hexadecimal decoder's text ("Odd number of digits", "Invalid character …").
Result<SymmetricKey> parse_master_key_text(std::string_view text);

// Any thread. The machine-bound key, the legacy key and the credential-store switch are computed
// once per chain; concurrent first callers wait for the one computation. Nothing else is cached:
// the master key is fetched anew for every call.
class KeyChain {
 public:
  explicit KeyChain(KeyChainSources sources);
  KeyChain(const KeyChain&) = delete;
  KeyChain& operator=(const KeyChain&) = delete;

  // The master key, by the credential store, the local key file and the machine-bound key in
  // turn. Fails only when all of them fail, with the machine-bound key's error.
  Result<MasterKey> load_master_key();

  // "zeltv0_enc$" and the base64 of nonce ‖ ciphertext ‖ tag under the master key. Empty stays
  // empty; an encrypted text is returned unchanged. Refuses to encrypt under the machine-bound
  // key: anyone who can read the machine identifier can derive it.
  Result<std::string> encrypt_secret(std::string_view plain);

  // The plain text of a stored text. Empty and unencrypted texts come back unchanged. Tries the
  // master key, then the machine-bound key, the local key file and the legacy key.
  Result<std::string> decrypt_with_fallback_key(std::string_view stored);

  // The local key file (local_master_key.hpp), created with a fresh key (mode 0600, in a private
  // folder) when missing. Exposed for tests.
  Result<SymmetricKey> load_or_create_local_master_key();
  // The salt file's bytes, replaced by 32 fresh bytes when unusable. Exposed for tests.
  Result<std::string> load_or_create_key_salt();
  // The machine-bound key or its remembered error.
  Result<SymmetricKey> machine_bound_key();
  // The legacy key; absent when the application-data folder is unknown.
  std::optional<SymmetricKey> legacy_fallback_key();
  bool use_os_keyring();

 private:
  Result<MasterKey> local_master_key_or_machine_key();
  Result<SymmetricKey> derive_machine_bound_key();

  KeyChainSources sources_;
  std::once_flag keyring_once_;
  bool use_keyring_ = false;  // written once under keyring_once_
  std::once_flag machine_once_;
  std::optional<Result<SymmetricKey>> machine_key_;  // written once under machine_once_
  std::once_flag legacy_once_;
  std::optional<SymmetricKey> legacy_key_;  // written once under legacy_once_
};

// The chain of this process, over `system_key_chain_sources`. Never destroyed.
KeyChain& process_key_chain();

}  // namespace zelt::secret_guard
