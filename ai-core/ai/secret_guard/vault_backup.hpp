// Vault backups and the password-protected export. A backup file is a copy of the vault file
// (values encrypted under this system's keys); the password export holds every value encrypted
// under a key derived from a password (Argon2id), so it can be carried to another machine. The
// entry operations (get, list, edit, delete) that the web API and the tools reach beside these
// are those of vault_operations.hpp. Error results are texts for the user. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::secret_guard {

inline constexpr std::string_view kPasswordExportFormat = "pelora-vault-export";

struct PasswordExportEnvelope {
  std::string format;     // always "pelora-vault-export"
  std::uint32_t version = 1;
  std::string salt_b64;   // 16 random bytes
  std::string nonce_b64;  // 12 random bytes
  std::string ciphertext_b64;  // AES-256-GCM of the compact JSON list of entries, tag appended
  bool operator==(const PasswordExportEnvelope&) const = default;
};

constexpr auto record_fields(record::of<PasswordExportEnvelope>) {
  using E = PasswordExportEnvelope;
  return record::describe<E>("PasswordExportEnvelope", record::field("format", &E::format),
                             record::field("version", &E::version), record::field("salt_b64", &E::salt_b64),
                             record::field("nonce_b64", &E::nonce_b64),
                             record::field("ciphertext_b64", &E::ciphertext_b64));
}

// The AI's note on an entry (the `vault_note` tool): "[AI] <note>" below the entry's note, or in
// its place with `replace`. Errors: "备注内容为空", "未找到条目 {id}".
Result<void> vault_annotate_for_ai(std::string_view id, std::string_view note, bool replace);

// Merges a backup file into the vault: every entry that decrypts here is registered with its
// kind, source, username, note and category. Gives the number of entries new to the vault.
Result<std::size_t> vault_import_backup(const std::filesystem::path& path);

// Replaces the vault file by a backup file, byte for byte, after keeping the current file as
// "secret_vault.pre-restore.bak"; an empty backup is refused. Gives the backup's entry count.
Result<std::size_t> vault_restore_backup(const std::filesystem::path& path);

// Writes every entry, encrypted under `password` (at least 8 characters), to `target` (mode
// 0600). Gives the number of entries. The password, the key and the values are never logged.
Result<std::size_t> vault_export_with_password(std::string_view password, const std::filesystem::path& target);

// Reads a password export and registers each value; gives the number of entries new to the
// vault. A wrong password or a damaged file gives "口令错误或文件损坏".
Result<std::size_t> vault_import_with_password(const std::filesystem::path& path, std::string_view password);

}  // namespace zelt::secret_guard
