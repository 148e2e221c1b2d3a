#include "ai/secret_guard/vault_entry.hpp"

namespace zelt::secret_guard {

VaultFileEntry to_file_entry(const VaultEntry& e, std::string value_enc) {
  return VaultFileEntry{e.id,       e.kind, e.source,   e.created_at, e.last_hit_at,          e.hit_count,
                        e.username, e.note, e.category, e.ai_usable,  std::move(value_enc)};
}

VaultEntry to_vault_entry(const VaultFileEntry& f, std::string value) {
  return VaultEntry{f.id,       std::move(value), f.kind,     f.source,    f.created_at, f.last_hit_at,
                    f.username, f.note,           f.category, f.hit_count, f.ai_usable};
}

Result<std::vector<VaultFileEntry>> parse_vault_file_text(std::string_view text) {
  return record::from_text<std::vector<VaultFileEntry>>(text);
}

std::string vault_entries_to_json(const std::vector<VaultFileEntry>& entries) {
  return record::to_text_pretty(entries);
}

}  // namespace zelt::secret_guard
