#include "ai/secret_guard/key_chain.hpp"

#include <cstdlib>

#include "ai/secret_guard/binary_text.hpp"
#include "ai/secret_guard/guard_log.hpp"
#include "ai/secret_guard/local_master_key.hpp"
#include "ai/secret_guard/machine_identifier.hpp"
#include "ai/secret_guard/private_files.hpp"
#include "ai/secret_guard/value_encryption.hpp"
#include "base/file_bytes.hpp"
#include "base/private_folders.hpp"
#include "base/atomic_write.hpp"
#include "base/paths.hpp"
#include "base/platform/known_folders.hpp"
#include "base/utf8.hpp"

namespace zelt::secret_guard {
namespace {

// The salt of both derived keys: fixed, so the same machine always derives the same keys.
constexpr std::string_view kDerivationLabel = "zelt-agent:kdf/1";
static_assert(kDerivationLabel.size() == 16);

// A file's content as trimmed text; invalid UTF-8 counts as a read failure, as a text read would.
Result<std::string> trimmed_text(std::string_view bytes) {
  if (!base::is_valid_utf8(bytes)) return std::unexpected(Error("stream did not contain valid UTF-8"));
  return std::string(base::trim_unicode_space(bytes));
}

Result<std::string> decrypt_with_key(const SymmetricKey& key, std::string_view sealed) {
  auto plain = ZELT_TRY(aes256_gcm_open(key, sealed.substr(0, kNonceBytes), sealed.substr(kNonceBytes)));
  if (!base::is_valid_utf8(plain)) return std::unexpected(Error("解密结果不是有效的 UTF-8"));
  return plain;
}

}  // namespace

KeyChainSources system_key_chain_sources() {
  KeyChainSources s;
  s.credential_store = &platform::system_credential_store();
  s.keyring_disabled = [] { return std::getenv(std::string(kDisableKeyringVariable).c_str()) != nullptr; };
  s.machine_identifier = [] { return machine_identifier(); };
  s.local_app_data_dir = [] { return platform::local_app_data_dir(); };
  s.key_folder = [] { return base::data_dir() / "ai"; };
  return s;
}

Result<SymmetricKey> parse_master_key_text(std::string_view text) {
  const std::string trimmed(base::is_valid_utf8(text) ? base::trim_unicode_space(text) : text);
  auto decoded = base64_decode(trimmed);
  if (!decoded) {
    // The message names the hexadecimal decoder's complaint (an odd length included): base64 is
    // tried first only because the system's own keys are 44-character base64 texts.
    auto hex = hex_decode(trimmed);
    if (!hex)
      return std::unexpected(Error::format("keyring 主密钥格式无效（非 base64/hex）: {}", hex.error().message));
    decoded = std::move(hex);
  }
  if (decoded->size() != kKeyBytes)
    return std::unexpected(Error::format("keyring 主密钥长度错误（期望 32，实际 {}）", decoded->size()));
  return SymmetricKey::from_bytes(*decoded);
}

KeyChain::KeyChain(KeyChainSources sources) : sources_(std::move(sources)) {}

bool KeyChain::use_os_keyring() {
  std::call_once(keyring_once_, [this] {
    use_keyring_ = !sources_.keyring_disabled() && sources_.credential_store != nullptr &&
                   sources_.credential_store->available();
  });
  return use_keyring_;
}

Result<MasterKey> KeyChain::load_master_key() {
  if (!use_os_keyring()) return local_master_key_or_machine_key();
  auto& store = *sources_.credential_store;
  std::string error;
  auto stored = store.get_secret(kCredentialService, kMasterKeyAccount);
  if (stored) {
    auto key = parse_master_key_text(*stored);
    if (key) return MasterKey{*key, MasterKeySource::CredentialStore};
    error = key.error().message;
  } else if (stored.error().failure == platform::CredentialFailure::NotFound) {
    auto fresh = random_bytes(kKeyBytes);
    if (!fresh) {
      error = fmt::format("获取随机数失败: {}", fresh.error().message);
    } else {
      const auto generated = SymmetricKey::from_bytes(*fresh);
      auto written = store.set_secret(kCredentialService, kMasterKeyAccount, base64_encode(*fresh));
      if (!written) {
        guard_warn(kCryptoTarget, fmt::format("写入 keyring 主密钥失败（已用持久化副本兜底）: {}",
                                              written.error().message));
        error = fmt::format("写入 keyring 主密钥失败: {}", written.error().message);
      } else {
        // Read back: when another process stored its key at the same moment, the store's value wins.
        auto back = store.get_secret(kCredentialService, kMasterKeyAccount);
        if (!back) {
          guard_warn(kCryptoTarget, fmt::format("写入后读回 keyring 主密钥失败（使用已生成密钥）: {}",
                                                back.error().message));
          return MasterKey{generated, MasterKeySource::CredentialStore};
        }
        auto key = parse_master_key_text(*back);
        if (key) return MasterKey{*key, MasterKeySource::CredentialStore};
        error = key.error().message;
      }
    }
  } else {
    error = fmt::format("读取 keyring 主密钥失败: {}", stored.error().message);
  }
  guard_warn(kCryptoTarget, fmt::format("keyring 取密钥失败（{}）⇒ 回退本机随机主密钥/机器绑定", error));
  return local_master_key_or_machine_key();
}

Result<MasterKey> KeyChain::local_master_key_or_machine_key() {
  auto local = load_or_create_local_master_key();
  if (local) return MasterKey{*local, MasterKeySource::LocalKeyFile};
  guard_warn(kCryptoTarget,
             fmt::format("本机随机主密钥不可用（{}）⇒ 回退机器绑定派生", local.error().message));
  auto machine = ZELT_TRY(machine_bound_key());
  return MasterKey{machine, MasterKeySource::MachineBound};
}

Result<SymmetricKey> KeyChain::load_or_create_local_master_key() {
  const auto folder = sources_.key_folder();
  if (auto made = base::create_private_folders(folder); !made)
    return std::unexpected(Error::format("创建密钥目录失败（{}）: {}", folder.string(), made.error().message));
  const auto path = folder / kLocalMasterKeyFile;
  auto existing = base::read_file_bytes(path);
  if (!existing)
    return std::unexpected(Error::format("读取本机主密钥失败（{}）: {}", path.string(), existing.error().message));
  if (*existing) return read_local_master_key(path);
  auto fresh = random_bytes(kKeyBytes);
  if (!fresh) return std::unexpected(Error::format("获取随机数失败: {}", fresh.error().message));
  bool write_failed = false;
  auto created = create_new_private_file(path, base64_encode(*fresh), &write_failed);
  if (!created) {
    if (write_failed)
      return std::unexpected(local_master_key_write_error(path, std::move(created.error())));
    return std::unexpected(Error::format("创建本机主密钥失败（{}）: {}", path.string(), created.error().message));
  }
  // Another process created the file first: its key is the one every process must use.
  if (*created == CreateOutcome::AlreadyExists) return read_local_master_key(path);
  return SymmetricKey::from_bytes(*fresh);
}

Result<std::string> KeyChain::load_or_create_key_salt() {
  const auto path = sources_.key_folder() / kKeySaltFile;
  if (auto existing = base::read_file_bytes(path); existing && *existing) {
    auto text = trimmed_text(**existing);
    if (text) {
      auto decoded = base64_decode(*text);
      if (decoded && decoded->size() >= 16) return *decoded;
      guard_warn(kCryptoTarget, fmt::format("本机密钥盐文件内容不可用，将重新生成: {}", path.string()));
    }
  }
  auto fresh = random_bytes(32);
  if (!fresh) return std::unexpected(Error::format("获取随机数失败: {}", fresh.error().message));
  if (auto written = base::atomic_write_owner_only(path, base64_encode(*fresh)); !written)
    return std::unexpected(Error::format("写入本机密钥盐失败（{}）: {}", path.string(), written.error().message));
  return *fresh;
}

Result<SymmetricKey> KeyChain::derive_machine_bound_key() {
  auto id = sources_.machine_identifier();
  if (id) return pbkdf2_hmac_sha256(*id, kDerivationLabel, kDerivationIterations);
  guard_warn(kCryptoTarget, fmt::format("无法获取 machine_uid（{}），改用本机随机盐派生密钥", id.error().message));
  auto salt = ZELT_TRY(load_or_create_key_salt());
  return pbkdf2_hmac_sha256(salt, kDerivationLabel, kDerivationIterations);
}

Result<SymmetricKey> KeyChain::machine_bound_key() {
  std::call_once(machine_once_, [this] { machine_key_.emplace(derive_machine_bound_key()); });
  return *machine_key_;
}

std::optional<SymmetricKey> KeyChain::legacy_fallback_key() {
  std::call_once(legacy_once_, [this] {
    const auto folder = sources_.local_app_data_dir();
    if (!folder) return;
    auto key = pbkdf2_hmac_sha256(folder->string(), kDerivationLabel, kDerivationIterations);
    if (key) legacy_key_ = *key;
  });
  return legacy_key_;
}

Result<std::string> KeyChain::encrypt_secret(std::string_view plain) {
  if (plain.empty()) return std::string();
  if (is_encrypted_value(plain)) return std::string(plain);
  const auto master = ZELT_TRY(load_master_key());
  if (master.source == MasterKeySource::MachineBound)
    return std::unexpected(Error(
        "凭据库与本机主密钥文件均不可用，拒绝用可推导的机器绑定密钥加密"));
  auto nonce = random_bytes(kNonceBytes);
  if (!nonce) return std::unexpected(Error::format("获取随机数失败: {}", nonce.error().message));
  auto sealed = aes256_gcm_seal(master.key, *nonce, plain);
  if (!sealed) return std::unexpected(Error::format("加密失败: {}", sealed.error().message));
  return std::string(kEncryptedPrefix) + base64_encode(*nonce + *sealed);
}

Result<std::string> KeyChain::decrypt_with_fallback_key(std::string_view stored) {
  if (stored.empty() || !is_encrypted_value(stored)) return std::string(stored);
  auto decoded = base64_decode(stored.substr(kEncryptedPrefix.size()));
  if (!decoded) return std::unexpected(Error::format("Base64 解码失败: {}", decoded.error().message));
  if (decoded->size() < kNonceBytes) return std::unexpected(Error("加密数据格式错误"));
  const auto master = ZELT_TRY(load_master_key());
  auto plain = decrypt_with_key(master.key, *decoded);
  if (plain) return plain;
  const std::string first_error = plain.error().message;

  if (auto machine = machine_bound_key(); machine && !(*machine == master.key)) {
    if (auto p = decrypt_with_key(*machine, *decoded)) return p;
  }
  if (auto local = load_or_create_local_master_key(); local && !(*local == master.key)) {
    if (auto p = decrypt_with_key(*local, *decoded)) return p;
  }
  if (auto legacy = legacy_fallback_key(); legacy && !(*legacy == master.key)) {
    if (auto p = decrypt_with_key(*legacy, *decoded)) {
      guard_info(kCryptoTarget, "用旧 fallback 密钥解出了历史值（下次写入会改用新密钥）");
      return p;
    }
  }
  return std::unexpected(Error::format("解密失败（可能换了机器或数据损坏）: {}", first_error));
}

KeyChain& process_key_chain() {
  static KeyChain* chain = new KeyChain(system_key_chain_sources());
  return *chain;
}

}  // namespace zelt::secret_guard
