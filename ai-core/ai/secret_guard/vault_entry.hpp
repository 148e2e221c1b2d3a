// The entries of the secret vault: `VaultFileEntry` as the vault file, its archive and backups
// store it (the value encrypted), and `VaultEntry` as the process holds it (the value plain).
// The vault file is a JSON array of file entries, written with two-space indentation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::secret_guard {

// Sources and kinds that the vault code itself tests for.
inline constexpr std::string_view kSourceDetected = "detected";
inline constexpr std::string_view kSourceManual = "manual";
inline constexpr std::string_view kKindManual = "manual";

struct VaultFileEntry {
  std::string id;          // "sg_" and 12 hexadecimal digits of the value's digest
  std::string kind;        // "manual", "password", "token", "private_key", …
  std::string source;      // who stored it; "detected" for automatic detection
  std::string created_at;  // decimal Unix seconds
  std::string last_hit_at;  // decimal Unix seconds of the last redaction hit, or empty
  std::uint64_t hit_count = 0;
  std::string username;
  std::string note;
  std::string category;
  bool ai_usable = false;  // secret references to it are expanded for the AI
  std::string value_enc;   // the value as an encrypted value text
  bool operator==(const VaultFileEntry&) const = default;
};

constexpr auto record_fields(record::of<VaultFileEntry>) {
  using E = VaultFileEntry;
  return record::describe<E>(
      "VaultFileEntry", record::field("id", &E::id), record::field("kind", &E::kind),
      record::field("source", &E::source), record::field("created_at", &E::created_at),
      record::field("last_hit_at", &E::last_hit_at, record::default_value),
      record::field("hit_count", &E::hit_count, record::default_value),
      record::field("username", &E::username, record::default_value),
      record::field("note", &E::note, record::default_value),
      record::field("category", &E::category, record::default_value),
      record::field("ai_usable", &E::ai_usable, record::default_value),
      record::field("value_enc", &E::value_enc));
}

// The in-memory entry. `value` is the plain secret: never log it or show it.
struct VaultEntry {
  std::string id;
  std::string value;
  std::string kind;
  std::string source;
  std::string created_at;
  std::string last_hit_at;
  std::string username;
  std::string note;
  std::string category;
  std::uint64_t hit_count = 0;
  bool ai_usable = false;
  bool operator==(const VaultEntry&) const = default;
};

// The file entry of `entry` with `value_enc` in place of the value.
VaultFileEntry to_file_entry(const VaultEntry& entry, std::string value_enc);

// The entry of `file` with `value` in place of the encrypted value.
VaultEntry to_vault_entry(const VaultFileEntry& file, std::string value);

// Reads the text of a vault file (or archive or backup): a JSON array of file entries, white
// space after it allowed. Errors are the record reader's texts.
Result<std::vector<VaultFileEntry>> parse_vault_file_text(std::string_view text);

// The text of a vault file: the array, indented by two spaces.
std::string vault_entries_to_json(const std::vector<VaultFileEntry>& entries);

}  // namespace zelt::secret_guard
