// The operations the rest of the system performs on the secret vault: reading values and
// listings, editing an entry's metadata, deleting, counting redaction hits, reloading, and the
// aging that moves auto-detected entries long without a hit into the archive file. Each runs in
// the vault's operation frame (vault_store.hpp): it takes up changes on disk first and saves
// after a change; a failed save is logged there and the change stays in memory for the next one.
// Only decrypted entries are found by id, listed, edited or exported. Any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ai/secret_guard/vault_store.hpp"
#include "base/error.hpp"
#include "base/time.hpp"

namespace zelt::secret_guard {

// A listed entry, without its secret.
struct VaultEntryView {
  std::string id;
  std::string kind;
  std::string source;
  std::string created_at;
  std::string last_hit_at;
  std::uint64_t hit_count = 0;
  std::string username;
  std::string note;
  std::string category;
  bool ai_usable = false;
  bool operator==(const VaultEntryView&) const = default;
};

// One entry of the password export: everything but the id, with the plain value.
struct PasswordExportEntry {
  std::string kind;
  std::string source;
  std::string created_at;
  std::string username;
  std::string note;
  std::string category;
  bool ai_usable = false;
  std::string value;
  bool operator==(const PasswordExportEntry&) const = default;
};

constexpr auto record_fields(record::of<PasswordExportEntry>) {
  using E = PasswordExportEntry;
  return record::describe<E>("PasswordExportEntry", record::field("kind", &E::kind),
                             record::field("source", &E::source), record::field("created_at", &E::created_at),
                             record::field("username", &E::username), record::field("note", &E::note),
                             record::field("category", &E::category), record::field("ai_usable", &E::ai_usable),
                             record::field("value", &E::value));
}

// Which entries a batch deletion removes.
struct DeleteAll {};
struct DeleteDetected {};  // every entry whose source is "detected"
struct DeleteIds {
  std::vector<std::string> ids;
};
struct DeleteKind {
  std::string kind;
};
using VaultDeleteSelector = std::variant<DeleteAll, DeleteDetected, DeleteIds, DeleteKind>;

// The value of an entry and whether the AI may use it.
struct VaultValue {
  std::string value;
  bool ai_usable = false;
};

// The value of the first entry with `id`.
std::optional<std::string> vault_get_by_id(std::string_view id);
std::optional<VaultValue> vault_lookup_value(std::string_view id);
std::vector<VaultEntryView> list_vault_entries();
std::vector<PasswordExportEntry> list_vault_export_entries();

// A snapshot of the redaction forms, longest first; it stays valid while the vault changes.
std::shared_ptr<const RedactionForms> vault_redaction_forms();

// The quick test before masking: true when `text` contains, for some form, its first 5 bytes
// (the whole form when it is at most 5 bytes long or byte 5 falls inside a character).
bool vault_may_contain_known_value(std::string_view text);
// The same against a snapshot the caller took already.
bool may_contain_known_value(std::string_view text, const RedactionForms& forms);

// Metadata edits; false when no decrypted entry has the id. They save even when nothing changed.
bool vault_set_note(std::string_view id, std::string_view note);
bool vault_set_username(std::string_view id, std::string_view username);
bool vault_set_category(std::string_view id, std::string_view category);  // stored trimmed
bool vault_set_ai_usable(std::string_view id, bool ai_usable);

// Adds the line "[AI] <text>" below the note (or in its place when `replace` is set or the
// note is blank). Error "未找到条目 {id}".
Result<void> vault_append_ai_note(std::string_view id, std::string_view text, bool replace);

// Removes every entry with `id` (decrypted, and the first undecryptable one). True when
// anything was removed.
bool vault_delete_entry(std::string_view id);

// Removes the selected entries of both lists; gives how many.
std::size_t vault_delete_entries(const VaultDeleteSelector& selector);

// Counts a redaction hit for each entry whose id is listed, stamping `time_text`. Saved with
// the next save of any operation.
void vault_record_hits(const std::vector<std::string>& ids, std::string_view time_text);

// Replaces the in-memory vault by a fresh load (unsaved changes are dropped).
void reload_secret_vault();

// Empties the vault cell without saving; the next operation loads the file again.
void unload_secret_vault();

// Moves auto-detected entries whose last use (last hit, else creation) lies more than `days`
// days before `now` into `secret_vault_archive.json`; 0 days turns aging off. Entries leave the
// vault only once the archive holding them has been written: when the archive cannot be read,
// parsed or written, or a value cannot be encrypted for it, the entries stay in the vault.
// Gives the number archived.
std::size_t archive_stale_detected_entries(std::uint64_t days, base::WallTime now);
std::size_t archive_stale_detected_entries(std::uint64_t days);

// The periodic aging of the scheduler: runs aging at most once per hour per process; gives the
// notice "密钥金库老化：{n} 条自动检测条目长期未用，已归档（不删除，可查回）" when entries were archived.
std::optional<std::string> run_vault_maintenance(std::uint64_t stale_detected_days, base::WallTime now);
std::optional<std::string> run_vault_maintenance(std::uint64_t stale_detected_days);

}  // namespace zelt::secret_guard
