#include "ai/secret_guard/vault_store.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "ai/secret_guard/binary_text.hpp"
#include "ai/secret_guard/guard_log.hpp"
#include "ai/secret_guard/secret_filters.hpp"
#include "ai/secret_guard/value_encryption.hpp"
#include "ai/secret_guard/vault_merge.hpp"
#include "base/file_bytes.hpp"
#include "base/private_folders.hpp"
#include "base/atomic_write.hpp"
#include "base/paths.hpp"

namespace zelt::secret_guard {
namespace {

constexpr std::size_t kEncodedFormLimit = 4096;

// The kinds whose values detection judged with the shell-value filter; only those may be
// purged by it later. Other detected kinds (keys, tokens, connection strings) were found by
// their shape, and a dotted or bracketed one is still a real secret.
bool purgeable_kind(std::string_view kind) { return kind == "password" || kind == "env_value"; }

struct VaultCell {
  std::mutex mu;
  std::optional<SecretVault> vault;  // guarded by mu
};

VaultCell& vault_cell() {
  static VaultCell* cell = new VaultCell();  // never destroyed: threads may log during exit
  return *cell;
}

struct TimingCell {
  std::mutex mu;
  VaultLockTimings timings;  // guarded by mu
};

TimingCell& timing_cell() {
  static TimingCell* cell = new TimingCell();
  return *cell;
}

std::map<std::string, VaultEntry> by_id(const std::vector<VaultEntry>& entries) {
  std::map<std::string, VaultEntry> out;
  for (const auto& e : entries) out[e.id] = e;
  return out;
}

void drop_purged(std::vector<VaultFileEntry>& undecryptable, const std::set<std::string>& purged) {
  if (purged.empty()) return;
  std::erase_if(undecryptable, [&](const VaultFileEntry& e) { return purged.contains(e.id); });
}

}  // namespace

// Asked by every vault operation (several for each model request): the joined path is kept for
// the data directory in force.
std::filesystem::path secret_vault_path() { return base::fixed_data_path("ai/secret_vault.json"); }
std::filesystem::path secret_vault_archive_path() { return base::fixed_data_path("ai/secret_vault_archive.json"); }

Result<VaultFileRead> read_vault_file(const std::filesystem::path& path) {
  auto bytes = base::read_file_bytes(path);
  if (!bytes) return std::unexpected(Error::format("读取金库失败: {}", bytes.error().message));
  VaultFileRead out;
  if (!*bytes) return out;
  auto parsed = parse_vault_file_text(**bytes);
  if (!parsed) return std::unexpected(Error::format("金库 JSON 解析失败: {}", parsed.error().message));
  for (auto& file_entry : *parsed) {
    auto plain = decrypt_with_fallback_key(file_entry.value_enc);
    if (plain && !plain->empty()) {
      out.entries.push_back(to_vault_entry(file_entry, std::move(*plain)));
    } else {
      out.undecryptable.push_back(std::move(file_entry));
    }
  }
  out.stamp = base::file_stamp(path);
  return out;
}

std::vector<std::string> redaction_forms_of(std::string_view value) {
  std::vector<std::string> forms{std::string(value)};
  if (value.size() <= kEncodedFormLimit) {
    forms.push_back(hex_encode_upper(value));
    forms.push_back(hex_encode_lower(value));
    forms.push_back(base64_encode(value));
  }
  return forms;
}

void rebuild_redaction_index(SecretVault& vault) {
  vault.redaction_index.clear();
  for (const auto& entry : vault.entries)
    for (auto& form : redaction_forms_of(entry.value)) vault.redaction_index[std::move(form)] = entry.id;
  auto forms = std::make_shared<RedactionForms>(vault.redaction_index.begin(), vault.redaction_index.end());
  std::stable_sort(forms->begin(), forms->end(), [](const RedactionForm& a, const RedactionForm& b) {
    return a.first.size() > b.first.size();
  });
  vault.redaction_forms = std::move(forms);
}

std::vector<VaultFileEntry> to_vault_file_entries(const std::vector<VaultEntry>& entries) {
  std::vector<VaultFileEntry> out;
  out.reserve(entries.size());
  for (const auto& e : entries) {
    auto enc = encrypt_secret(e.value);
    out.push_back(to_file_entry(e, enc ? std::move(*enc) : std::string()));
  }
  return out;
}

SecretVault load_secret_vault() {
  SecretVault vault;
  const auto path = secret_vault_path();
  auto read = read_vault_file(path);
  if (!read) {
    guard_warn(kVaultTarget, fmt::format("金库读取失败（按空库启动，保存前会拒绝覆盖）：{}", read.error().message));
    vault.disk_stamp = base::file_stamp(path);
  } else {
    if (!read->undecryptable.empty())
      guard_warn(kVaultTarget,
                 fmt::format("{} 条金库条目解密失败（换机器/损坏）——密文原样保留不抹除；"
                             "                 注意：这些值在解密前无法参与出站脱敏",
                             read->undecryptable.size()));
    vault.entries = std::move(read->entries);
    vault.undecryptable = std::move(read->undecryptable);
    vault.baseline = by_id(vault.entries);
    vault.disk_stamp = read->stamp;
  }

  std::vector<std::string> purged;
  std::erase_if(vault.entries, [&](const VaultEntry& e) {
    const bool purge = e.source == kSourceDetected && purgeable_kind(e.kind) &&
                       is_evident_non_secret_value(e.value);
    if (purge) purged.push_back(e.id);
    return purge;
  });
  if (!purged.empty()) {
    save_secret_vault(vault);
    guard_warn(kVaultTarget, fmt::format("已清理 {} 条历史误报条目（占位符/代码表达式，自动检测入库的）：{}",
                                         purged.size(), fmt::join(purged, ", ")));
  }
  rebuild_redaction_index(vault);
  return vault;
}

void refresh_secret_vault(SecretVault& vault, const std::optional<base::FileStamp>& stamp) {
  const auto path = secret_vault_path();
  if (!stamp) return;
  if (vault.disk_stamp && *vault.disk_stamp == *stamp) return;
  auto read = read_vault_file(path);
  if (!read) {
    guard_warn(kVaultTarget, fmt::format("金库刷新跳过（盘上文件无法解析，保留内存）: {}", read.error().message));
    return;
  }
  auto merged = merge_vault_entries(vault.baseline, vault.entries, vault.undecryptable, read->entries,
                                    read->undecryptable);
  drop_purged(merged.undecryptable, vault.purged_ids);
  for (const auto& c : merged.conflicts)
    guard_warn(kVaultTarget, fmt::format("金库读取合并（{}）：{}", c.id, c.message));
  vault.entries = std::move(merged.entries);
  vault.undecryptable = std::move(merged.undecryptable);
  vault.baseline = by_id(read->entries);
  vault.disk_stamp = read->stamp;
  rebuild_redaction_index(vault);
}

void save_secret_vault(SecretVault& vault) {
  const auto path = secret_vault_path();
  if (!base::create_private_folders(path.parent_path())) return;
  auto lock = VaultFileLock::acquire(path, vault_lock_timings());
  if (!lock) {
    guard_warn(kVaultTarget, fmt::format("金库保存跳过（未拿到跨进程锁，内存修改保留待下次重试）: {}",
                                         lock.error().message));
    return;
  }
  auto read = read_vault_file(path);
  if (!read) {
    guard_warn(kVaultTarget, fmt::format("金库保存拒绝：盘上文件无法解析，保持原样: {}", read.error().message));
    return;
  }
  if (!read->stamp && !vault.baseline.empty()) {
    guard_warn(kVaultTarget, "金库文件不存在但本进程已载入过条目；拒绝写入以免清空（重启后可按空库重建）");
    return;
  }
  auto merged = merge_vault_entries(vault.baseline, vault.entries, vault.undecryptable, read->entries,
                                    read->undecryptable);
  drop_purged(merged.undecryptable, vault.purged_ids);
  for (const auto& c : merged.conflicts)
    guard_warn(kVaultTarget, fmt::format("金库并发合并（{}）：{}", c.id, c.message));

  std::vector<VaultFileEntry> file_entries;
  file_entries.reserve(merged.entries.size() + merged.undecryptable.size());
  for (const auto& e : merged.entries) {
    auto enc = encrypt_secret(e.value);
    if (!enc) {
      guard_warn(kVaultTarget, fmt::format("金库加密失败，拒绝落盘（保留内存修改待下次重试）: 条目 {} 加密失败: {}",
                                           e.id, enc.error().message));
      return;
    }
    file_entries.push_back(to_file_entry(e, std::move(*enc)));
  }
  file_entries.insert(file_entries.end(), merged.undecryptable.begin(), merged.undecryptable.end());
  if (auto written = base::atomic_write_owner_only(path, vault_entries_to_json(file_entries)); !written) {
    guard_warn(kVaultTarget, fmt::format("金库落盘失败: {}", written.error().message));
    return;
  }
  vault.entries = std::move(merged.entries);
  vault.undecryptable = std::move(merged.undecryptable);
  vault.purged_ids.clear();
  rebuild_redaction_index(vault);
  vault.baseline = by_id(vault.entries);
  vault.disk_stamp = base::file_stamp(path);
}

void set_vault_lock_timings(const VaultLockTimings& timings) {
  auto& cell = timing_cell();
  std::lock_guard lock(cell.mu);
  cell.timings = timings;
}

VaultLockTimings vault_lock_timings() {
  auto& cell = timing_cell();
  std::lock_guard lock(cell.mu);
  return cell.timings;
}

VaultFrame::VaultFrame(Prepare prepare) {
  // The file is examined before the lock is taken: every model request looks at the vault several
  // times, and with the look inside the lock concurrent requests queued behind each other's stat.
  // A stamp taken a moment early is the vault as it was then; a save meanwhile only costs a read.
  std::optional<base::FileStamp> stamp;
  if (prepare == Prepare::LoadAndRefresh) stamp = base::file_stamp(secret_vault_path());
  lock_ = std::unique_lock(vault_cell().mu);
  depth_.emplace();
  if (prepare == Prepare::LockOnly) return;
  auto& cell = vault_cell();
  if (!cell.vault) cell.vault = load_secret_vault();
  refresh_secret_vault(*cell.vault, stamp);
}

VaultFrame::~VaultFrame() {
  depth_.reset();
  lock_.unlock();
  flush_guard_log();
}

SecretVault& VaultFrame::vault() { return *vault_cell().vault; }
bool VaultFrame::loaded() const { return vault_cell().vault.has_value(); }
void VaultFrame::replace(std::optional<SecretVault> vault) { vault_cell().vault = std::move(vault); }

}  // namespace zelt::secret_guard
