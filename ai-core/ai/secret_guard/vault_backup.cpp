#include "ai/secret_guard/vault_backup.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include "ai/secret_guard/binary_text.hpp"
#include "ai/secret_guard/crypto.hpp"
#include "ai/secret_guard/guard_log.hpp"
#include "ai/secret_guard/secret_redaction.hpp"
#include "ai/secret_guard/secret_registration.hpp"
#include "ai/secret_guard/value_encryption.hpp"
#include "ai/secret_guard/vault_operations.hpp"
#include "ai/secret_guard/vault_store.hpp"
#include "base/file_bytes.hpp"
#include "base/atomic_write.hpp"
#include "base/utf8.hpp"

namespace zelt::secret_guard {
namespace {

constexpr std::uint32_t kArgonMemoryKib = 19456;
constexpr std::uint32_t kArgonIterations = 2;
constexpr std::uint32_t kArgonParallelism = 1;
constexpr std::size_t kExportSaltBytes = 16;

Result<SymmetricKey> export_key(std::string_view password, std::string_view salt) {
  auto key = argon2id(password, salt, kArgonMemoryKib, kArgonIterations, kArgonParallelism);
  if (!key) return std::unexpected(Error::format("口令派生失败: {}", key.error().message));
  return key;
}

Result<std::string> read_backup_text(const std::filesystem::path& path, std::string_view failure) {
  auto bytes = base::read_file_bytes(path);
  if (bytes && !*bytes) bytes = std::unexpected(Error("No such file or directory (os error 2)"));
  if (!bytes) return std::unexpected(Error::format("{}: {}", failure, bytes.error().message));
  return std::move(**bytes);
}

Result<std::vector<VaultFileEntry>> parse_backup(std::string_view text) {
  auto entries = parse_vault_file_text(text);
  if (!entries) return std::unexpected(Error::format("备份格式无效（不是保险箱备份文件）: {}", entries.error().message));
  return entries;
}

// A reading error of the payload as the caller may see it: the text a type error quotes from the
// payload may be a secret no pattern recognises, so it is masked whole; the rest passes the
// redaction.
std::string payload_error_for_display(std::string_view message) {
  std::string shown(message);
  constexpr std::string_view kQuoted = "string \"";
  if (const auto open = shown.find(kQuoted); open != std::string::npos) {
    const auto from = open + kQuoted.size();
    if (const auto close = shown.rfind("\", expected "); close != std::string::npos && close >= from)
      shown.replace(from, close - from, "***");
  }
  return redact_secrets_in_text(shown);
}

}  // namespace

Result<void> vault_annotate_for_ai(std::string_view id, std::string_view note, bool replace) {
  const std::string_view trimmed = base::trim_unicode_space(note);
  if (trimmed.empty()) return std::unexpected(Error("备注内容为空"));
  return vault_append_ai_note(id, trimmed, replace);
}

Result<std::size_t> vault_import_backup(const std::filesystem::path& path) {
  const auto text = ZELT_TRY(read_backup_text(path, "读取备份失败"));
  const auto entries = ZELT_TRY(parse_backup(text));
  std::size_t created = 0;
  for (const auto& entry : entries) {
    auto value = decrypt_with_fallback_key(entry.value_enc);
    if (!value || value->empty()) continue;
    if (vault_register_secret(*value, entry.kind, entry.source, entry.username, entry.note, entry.category).created)
      ++created;
  }
  return created;
}

Result<std::size_t> vault_restore_backup(const std::filesystem::path& path) {
  const auto text = ZELT_TRY(read_backup_text(path, "读取备份失败"));
  const auto entries = ZELT_TRY(parse_backup(text));
  if (entries.empty()) return std::unexpected(Error("备份文件为空，拒绝还原（避免误清空金库）"));
  const auto vault_file = secret_vault_path();
  std::error_code ec;
  if (std::filesystem::exists(vault_file, ec)) {
    auto kept = vault_file;
    kept.replace_extension("pre-restore.bak");
    // The copy holds the same ciphertext as the vault and is kept as privately.
    if (std::filesystem::copy_file(vault_file, kept, std::filesystem::copy_options::overwrite_existing, ec))
      ::chmod(kept.c_str(), 0600);
  }
  if (auto written = base::atomic_write_owner_only(vault_file, text); !written)
    return std::unexpected(written.error());
  reload_secret_vault();
  return entries.size();
}

Result<std::size_t> vault_export_with_password(std::string_view password, const std::filesystem::path& target) {
  if (base::count_code_points(password) < 8) return std::unexpected(Error("口令至少 8 位"));
  const auto entries = list_vault_export_entries();
  if (entries.empty()) return std::unexpected(Error("保险箱为空，无需导出"));
  const std::string payload = record::to_text_compact(entries);
  auto salt = random_bytes(kExportSaltBytes);
  if (!salt) return std::unexpected(Error::format("熵源失败: {}", salt.error().message));
  const auto key = ZELT_TRY(export_key(password, *salt));
  auto nonce = random_bytes(kNonceBytes);
  if (!nonce) return std::unexpected(Error::format("加密失败: {}", nonce.error().message));
  auto sealed = aes256_gcm_seal(key, *nonce, payload);
  if (!sealed) return std::unexpected(Error::format("加密失败: {}", sealed.error().message));
  const PasswordExportEnvelope envelope{std::string(kPasswordExportFormat), 1, base64_encode(*salt),
                                        base64_encode(*nonce), base64_encode(*sealed)};
  if (auto written = base::atomic_write_owner_only(target, record::to_text_pretty(envelope)); !written)
    return std::unexpected(written.error());
  return entries.size();
}

Result<std::size_t> vault_import_with_password(const std::filesystem::path& path, std::string_view password) {
  const auto text = ZELT_TRY(read_backup_text(path, "读取文件失败"));
  auto envelope = record::from_text<PasswordExportEnvelope>(text);
  if (!envelope) return std::unexpected(Error::format("不是密码导出文件（{}）", envelope.error().message));
  if (envelope->format != kPasswordExportFormat || envelope->version != 1)
    return std::unexpected(Error("不是密码导出文件（格式标记不符）"));
  auto salt = base64_decode(envelope->salt_b64);
  if (!salt) return std::unexpected(Error::format("salt 解码失败: {}", salt.error().message));
  auto nonce = base64_decode(envelope->nonce_b64);
  if (!nonce) return std::unexpected(Error::format("nonce 解码失败: {}", nonce.error().message));
  auto sealed = base64_decode(envelope->ciphertext_b64);
  if (!sealed) return std::unexpected(Error::format("密文解码失败: {}", sealed.error().message));
  const auto key = ZELT_TRY(export_key(password, *salt));
  if (nonce->size() != kNonceBytes)
    return std::unexpected(Error::format("nonce 长度错误（期望 12，实际 {}）", nonce->size()));
  auto payload = aes256_gcm_open(key, *nonce, *sealed);
  if (!payload) return std::unexpected(Error("口令错误或文件损坏"));
  // The reader refuses a string that is not UTF-8 ("invalid unicode code point").
  auto entries = record::from_text<std::vector<PasswordExportEntry>>(*payload);
  if (!entries) {
    // The payload holds every secret in clear, so the log gets no part of the reading error.
    guard_warn(kVaultTarget, "密码导出文件的载荷无法解析，未导入任何条目");
    return std::unexpected(Error::format("载荷解析失败: {}", payload_error_for_display(entries.error().message)));
  }
  std::size_t created = 0;
  for (const auto& e : *entries) {
    if (e.value.empty()) continue;
    if (vault_register_secret(e.value, e.kind, e.source, e.username, e.note, e.category).created) ++created;
  }
  return created;
}

}  // namespace zelt::secret_guard
