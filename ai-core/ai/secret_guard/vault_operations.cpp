#include "ai/secret_guard/vault_operations.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "ai/secret_guard/guard_log.hpp"
#include "ai/secret_guard/vault_lock_file.hpp"
#include "ai/secret_guard/vault_store.hpp"
#include "base/file_bytes.hpp"
#include "base/atomic_write.hpp"
#include "base/utf8.hpp"

namespace zelt::secret_guard {
namespace {

VaultEntry* find_entry(SecretVault& vault, std::string_view id) {
  for (auto& e : vault.entries)
    if (e.id == id) return &e;
  return nullptr;
}

// Applies `edit` to the first entry with `id` and saves; false when there is none.
template <class Edit>
bool edit_entry(std::string_view id, Edit&& edit) {
  VaultFrame frame;
  auto& vault = frame.vault();
  VaultEntry* entry = find_entry(vault, id);
  if (!entry) return false;
  edit(*entry);
  save_secret_vault(vault);
  return true;
}

// A time text read as a signed decimal integer; nothing for anything else (spaces included).
std::optional<std::int64_t> read_signed(std::string_view text) {
  std::int64_t value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;  // as a signed integer parser accepts it
  if (first == last) return std::nullopt;
  const auto [end, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || end != last) return std::nullopt;
  return value;
}

std::int64_t saturating_cutoff(std::uint64_t now, std::uint64_t days) {
  const __int128 span = static_cast<__int128>(days) * 86400;
  const __int128 cutoff = static_cast<__int128>(now) - span;
  const __int128 low = std::numeric_limits<std::int64_t>::min();
  const __int128 high = std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(std::clamp(cutoff, low, high));
}

bool selected(const VaultDeleteSelector& selector, std::string_view id, std::string_view kind,
              std::string_view source) {
  return std::visit(
      [&](const auto& s) -> bool {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, DeleteAll>) return true;
        else if constexpr (std::is_same_v<S, DeleteDetected>) return source == kSourceDetected;
        else if constexpr (std::is_same_v<S, DeleteIds>)
          return std::find(s.ids.begin(), s.ids.end(), id) != s.ids.end();
        else return kind == s.kind;
      },
      selector);
}

std::atomic<std::uint64_t> g_last_maintenance{0};

}  // namespace

std::optional<std::string> vault_get_by_id(std::string_view id) {
  VaultFrame frame;
  if (const VaultEntry* e = find_entry(frame.vault(), id)) return e->value;
  return std::nullopt;
}

std::optional<VaultValue> vault_lookup_value(std::string_view id) {
  VaultFrame frame;
  if (const VaultEntry* e = find_entry(frame.vault(), id)) return VaultValue{e->value, e->ai_usable};
  return std::nullopt;
}

std::vector<VaultEntryView> list_vault_entries() {
  VaultFrame frame;
  std::vector<VaultEntryView> out;
  for (const auto& e : frame.vault().entries)
    out.push_back({e.id, e.kind, e.source, e.created_at, e.last_hit_at, e.hit_count, e.username, e.note,
                   e.category, e.ai_usable});
  return out;
}

std::vector<PasswordExportEntry> list_vault_export_entries() {
  VaultFrame frame;
  std::vector<PasswordExportEntry> out;
  for (const auto& e : frame.vault().entries)
    out.push_back({e.kind, e.source, e.created_at, e.username, e.note, e.category, e.ai_usable, e.value});
  return out;
}

std::shared_ptr<const RedactionForms> vault_redaction_forms() {
  VaultFrame frame;
  return frame.vault().redaction_forms;
}

bool vault_may_contain_known_value(std::string_view text) { return may_contain_known_value(text, *vault_redaction_forms()); }

bool may_contain_known_value(std::string_view text, const RedactionForms& forms) {
  for (const auto& [form, id] : forms) {
    std::string_view probe = form;
    if (form.size() > 5 && (static_cast<unsigned char>(form[5]) & 0xC0) != 0x80) probe = probe.substr(0, 5);
    if (text.find(probe) != std::string_view::npos) return true;
  }
  return false;
}

bool vault_set_note(std::string_view id, std::string_view note) {
  return edit_entry(id, [&](VaultEntry& e) { e.note = std::string(note); });
}

bool vault_set_username(std::string_view id, std::string_view username) {
  return edit_entry(id, [&](VaultEntry& e) { e.username = std::string(username); });
}

bool vault_set_category(std::string_view id, std::string_view category) {
  return edit_entry(id, [&](VaultEntry& e) { e.category = std::string(base::trim_unicode_space(category)); });
}

bool vault_set_ai_usable(std::string_view id, bool ai_usable) {
  return edit_entry(id, [&](VaultEntry& e) { e.ai_usable = ai_usable; });
}

Result<void> vault_append_ai_note(std::string_view id, std::string_view text, bool replace) {
  const std::string line = fmt::format("[AI] {}", text);
  const bool found = edit_entry(id, [&](VaultEntry& e) {
    if (!replace && !base::trim_unicode_space(e.note).empty()) {
      e.note = fmt::format("{}\n{}", base::trim_unicode_space_end(e.note), line);
    } else {
      e.note = line;
    }
  });
  if (!found) return std::unexpected(Error::format("未找到条目 {}", id));
  return {};
}

bool vault_delete_entry(std::string_view id) {
  VaultFrame frame;
  auto& vault = frame.vault();
  const auto removed = std::erase_if(vault.entries, [&](const VaultEntry& e) { return e.id == id; });
  bool any = removed > 0;
  const auto it = std::find_if(vault.undecryptable.begin(), vault.undecryptable.end(),
                               [&](const VaultFileEntry& e) { return e.id == id; });
  if (it != vault.undecryptable.end()) {
    vault.purged_ids.insert(it->id);
    vault.undecryptable.erase(it);
    any = true;
  }
  if (any) {
    rebuild_redaction_index(vault);
    save_secret_vault(vault);
  }
  return any;
}

std::size_t vault_delete_entries(const VaultDeleteSelector& selector) {
  VaultFrame frame;
  auto& vault = frame.vault();
  std::size_t removed = std::erase_if(
      vault.entries, [&](const VaultEntry& e) { return selected(selector, e.id, e.kind, e.source); });
  removed += std::erase_if(vault.undecryptable, [&](const VaultFileEntry& e) {
    if (!selected(selector, e.id, e.kind, e.source)) return false;
    vault.purged_ids.insert(e.id);
    return true;
  });
  if (removed > 0) {
    rebuild_redaction_index(vault);
    save_secret_vault(vault);
  }
  return removed;
}

void vault_record_hits(const std::vector<std::string>& ids, std::string_view time_text) {
  VaultFrame frame;
  for (auto& e : frame.vault().entries) {
    if (std::find(ids.begin(), ids.end(), e.id) == ids.end()) continue;
    if (e.hit_count != std::numeric_limits<std::uint64_t>::max()) ++e.hit_count;
    e.last_hit_at = std::string(time_text);
  }
}

void reload_secret_vault() {
  VaultFrame frame(VaultFrame::Prepare::LockOnly);
  frame.replace(load_secret_vault());
}

void unload_secret_vault() {
  VaultFrame frame(VaultFrame::Prepare::LockOnly);
  frame.replace(std::nullopt);
}

namespace {

// Adds `entries` to the archive file `path`: read, append and write under the vault's lock guard,
// since another process ageing entries at the same moment would otherwise write its archive over
// this one's. An entry archived in the same state a moment ago (by that other process) is not
// added twice. False, after a WARN, when the archive is left as it was and nothing may leave the
// vault.
bool append_to_archive(const std::filesystem::path& path, std::vector<VaultFileEntry> entries) {
  const std::optional<base::FileLock> guard = take_vault_lock_guard(secret_vault_path(), vault_lock_timings().wait_limit);
  if (!guard) {
    guard_warn(kVaultTarget, fmt::format("金库归档正被另一个进程写入，本轮不归档（条目保留在金库）: {}", path.string()));
    return false;
  }
  std::vector<VaultFileEntry> archive;
  auto bytes = base::read_file_bytes(path);
  if (bytes && *bytes) {
    auto parsed = parse_vault_file_text(**bytes);
    if (!parsed) {
      // Overwriting it would destroy the entries archived before: keep everything in place.
      guard_warn(kVaultTarget, fmt::format("金库归档无法解析，本轮不归档（条目保留在金库）: {}", parsed.error().message));
      return false;
    }
    archive = std::move(*parsed);
  } else if (!bytes) {
    guard_warn(kVaultTarget, fmt::format("金库归档读取失败，本轮不归档（条目保留在金库）: {}", bytes.error().message));
    return false;
  }
  const std::size_t count = entries.size();
  for (VaultFileEntry& entry : entries) {
    const bool there = std::any_of(archive.begin(), archive.end(), [&](const VaultFileEntry& old) {
      return old.id == entry.id && old.created_at == entry.created_at && old.last_hit_at == entry.last_hit_at &&
             old.hit_count == entry.hit_count;
    });
    if (!there) archive.push_back(std::move(entry));
  }
  if (auto written = base::atomic_write_owner_only(path, vault_entries_to_json(archive)); !written) {
    guard_warn(kVaultTarget, fmt::format("金库归档写入失败（{} 条）: {}", count, written.error().message));
    return false;
  }
  return true;
}

}  // namespace

std::size_t archive_stale_detected_entries(std::uint64_t days, base::WallTime now_time) {
  if (days == 0) return 0;
  const std::uint64_t now = base::unix_secs_at(now_time);
  const std::int64_t cutoff = saturating_cutoff(now, days);

  std::vector<VaultEntry> stale;
  std::vector<VaultFileEntry> archived;
  {
    VaultFrame frame;
    for (const auto& e : frame.vault().entries) {
      if (e.source != kSourceDetected) continue;
      const auto t = read_signed(e.last_hit_at.empty() ? e.created_at : e.last_hit_at)
                         .value_or(static_cast<std::int64_t>(std::min<std::uint64_t>(now, INT64_MAX)));
      if (t < cutoff) stale.push_back(e);
    }
    // An entry whose value cannot be encrypted would reach the archive without its value: it
    // stays in the vault until it can be archived whole.
    auto files = to_vault_file_entries(stale);
    std::vector<VaultEntry> kept;
    for (std::size_t i = 0; i < stale.size(); ++i) {
      if (files[i].value_enc.empty()) continue;
      kept.push_back(std::move(stale[i]));
      archived.push_back(std::move(files[i]));
    }
    stale = std::move(kept);
  }
  if (stale.empty()) return 0;

  const auto path = secret_vault_archive_path();
  if (!append_to_archive(path, std::move(archived))) return 0;
  guard_info(kVaultTarget, fmt::format("金库老化：{} 条自动检测条目长期未用，已归档到 {}（不删除，可查回）",
                                       stale.size(), path.string()));

  VaultFrame frame;
  auto& vault = frame.vault();
  // Only entries still as they were archived leave the vault; one that changed meanwhile (a new
  // hit) is in use again and stays.
  std::erase_if(vault.entries, [&](const VaultEntry& e) {
    return std::find(stale.begin(), stale.end(), e) != stale.end();
  });
  rebuild_redaction_index(vault);
  save_secret_vault(vault);
  return stale.size();
}

std::size_t archive_stale_detected_entries(std::uint64_t days) {
  return archive_stale_detected_entries(days, std::chrono::system_clock::now());
}

std::optional<std::string> run_vault_maintenance(std::uint64_t stale_detected_days, base::WallTime now) {
  const std::uint64_t secs = base::unix_secs_at(now);
  std::uint64_t last = g_last_maintenance.load();
  if (secs < last + 3600) return std::nullopt;
  if (!g_last_maintenance.compare_exchange_strong(last, secs)) return std::nullopt;
  const std::size_t n = archive_stale_detected_entries(stale_detected_days, now);
  if (n == 0) return std::nullopt;
  return fmt::format("密钥金库老化：{} 条自动检测条目长期未用，已归档（不删除，可查回）", n);
}

std::optional<std::string> run_vault_maintenance(std::uint64_t stale_detected_days) {
  return run_vault_maintenance(stale_detected_days, std::chrono::system_clock::now());
}

}  // namespace zelt::secret_guard
