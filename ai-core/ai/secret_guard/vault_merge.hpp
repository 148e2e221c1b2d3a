// The three-way merge of the vault: before a process adopts a changed vault file, and before it
// writes one, it merges entry by entry the baseline (the file as this process last read or
// wrote it), ours (the entries in memory) and theirs (the file now). Both sides' changes are
// kept; when both changed one field this process's text wins, a deletion wins over an edit, and
// every such collision is reported as a conflict for the log. Pure; any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ai/secret_guard/vault_entry.hpp"

namespace zelt::secret_guard {

struct VaultConflict {
  std::string id;
  std::string message;  // "字段 note 两边同时修改，取本进程", "删除 vs 编辑：…"
  bool operator==(const VaultConflict&) const = default;
};

struct VaultMergeResult {
  std::vector<VaultEntry> entries;            // ascending byte order of id
  std::vector<VaultFileEntry> undecryptable;  // ascending byte order of id
  std::vector<VaultConflict> conflicts;       // in the order found
};

VaultMergeResult merge_vault_entries(const std::map<std::string, VaultEntry>& base,
                                     const std::vector<VaultEntry>& ours,
                                     const std::vector<VaultFileEntry>& ours_undecryptable,
                                     const std::vector<VaultEntry>& theirs,
                                     const std::vector<VaultFileEntry>& theirs_undecryptable);

// The three-way merge of one text field of entry `id`: the side that changed it against `base`
// (null when there is no base entry) wins; when both did, ours, with a conflict appended.
std::string merge_vault_field(std::vector<VaultConflict>& conflicts, std::string_view id,
                              std::string_view name, const std::string* base,
                              const std::string& ours, const std::string& theirs);

}  // namespace zelt::secret_guard
