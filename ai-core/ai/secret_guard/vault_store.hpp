// The secret vault: named secrets kept encrypted in `secret_vault.json` (in the data
// directory's "ai" folder) and held decrypted in one process-wide in-memory vault. The agent and
// the settings panel edit the same file, so every operation first takes up changes made on disk
// (refresh), and every save takes the cross-process lock file, re-reads the disk copy and merges
// with it before writing. Values this machine cannot decrypt are kept as ciphertext and written
// back unchanged.
//
// All access to the in-memory vault goes through `VaultFrame` (one process-wide mutex). Log
// lines go to the target "ai.secret_guard"; no value is ever logged, only ids and kinds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ai/secret_guard/vault_entry.hpp"
#include "ai/secret_guard/vault_lock_file.hpp"
#include "base/file_stamp.hpp"
#include "log/secret_hooks.hpp"

namespace zelt::secret_guard {

// A redaction form of a vault value and the id of its entry.
using RedactionForm = std::pair<std::string, std::string>;
// Every form of every value, longest first: replaced as a whole when rebuilt, never changed in
// place, so a snapshot stays valid while the vault changes.
using RedactionForms = std::vector<RedactionForm>;

struct SecretVault {
  std::optional<base::FileStamp> disk_stamp;  // of the file as last read or written
  std::set<std::string> purged_ids;           // undecryptable entries deleted since the last save
  std::unordered_map<std::string, std::string> redaction_index;  // form → entry id
  std::map<std::string, VaultEntry> baseline;  // the entries as last read or written: the merge base
  std::vector<VaultEntry> entries;             // the decrypted entries
  std::vector<VaultFileEntry> undecryptable;   // kept verbatim
  std::shared_ptr<const RedactionForms> redaction_forms = std::make_shared<const RedactionForms>();
};

struct VaultFileRead {
  std::vector<VaultEntry> entries;
  std::vector<VaultFileEntry> undecryptable;  // did not decrypt, or decrypted to an empty text
  std::optional<base::FileStamp> stamp;       // none when the file does not exist
};

// `secret_vault.json` and `secret_vault_archive.json` in the data directory's "ai" folder,
// resolved at every call.
std::filesystem::path secret_vault_path();
std::filesystem::path secret_vault_archive_path();

// Reads and decrypts a vault file. A missing file is an empty read without a stamp. Errors:
// "读取金库失败: {e}", "金库 JSON 解析失败: {e}".
Result<VaultFileRead> read_vault_file(const std::filesystem::path& path);

// The redaction forms of a value: the value itself and, for values of at most 4096 bytes, its
// bytes in upper- and lower-case hexadecimal and in standard base64.
std::vector<std::string> redaction_forms_of(std::string_view value);

// Loads the vault from `secret_vault_path()`; never fails (an unreadable file gives an empty
// vault whose saves are refused while the file stays unreadable). Detected entries that are
// evidently not secrets (placeholders, code expressions, dummy words) are purged and saved.
SecretVault load_secret_vault();

// Takes up the changes of the file on disk when its `stamp`, as the caller took it (nothing: the
// file cannot be examined), differs from the one last read or written, merging them with the
// entries in memory. Never fails; problems are logged and the vault is kept.
void refresh_secret_vault(SecretVault& vault, const std::optional<base::FileStamp>& stamp);

// Writes the vault when it can: takes the lock file, re-reads and merges the disk copy,
// encrypts every value and replaces the file atomically (mode 0600). When any step fails the
// vault stays exactly as it was and the failure is logged; a later save tries again.
void save_secret_vault(SecretVault& vault);

// Recomputes `redaction_index` and `redaction_forms` from `entries`.
void rebuild_redaction_index(SecretVault& vault);

// The file entries of `entries` with their values encrypted; an entry whose value cannot be
// encrypted gets an empty `value_enc`.
std::vector<VaultFileEntry> to_vault_file_entries(const std::vector<VaultEntry>& entries);

// The lock-file timings the saves of this process use. Tests shorten them.
void set_vault_lock_timings(const VaultLockTimings& timings);
VaultLockTimings vault_lock_timings();

// The operation frame of every vault operation: holds the process-wide vault mutex and raises
// the thread's vault lock depth for its lifetime; with `Prepare::LoadAndRefresh` it loads the
// vault on first use and refreshes it from disk. When it ends, the lock is released and the
// log lines kept back meanwhile are written. A thread must not open a frame while it holds one.
class VaultFrame {
 public:
  enum class Prepare { LoadAndRefresh, LockOnly };
  explicit VaultFrame(Prepare prepare = Prepare::LoadAndRefresh);
  ~VaultFrame();
  VaultFrame(const VaultFrame&) = delete;
  VaultFrame& operator=(const VaultFrame&) = delete;

  // The vault; requires a frame opened with LoadAndRefresh (or `loaded()`).
  SecretVault& vault();
  bool loaded() const;
  // Replaces the vault (nothing: the cell becomes empty and the next frame loads anew).
  void replace(std::optional<SecretVault> vault);

 private:
  std::unique_lock<std::mutex> lock_;
  std::optional<log::VaultLockDepthGuard> depth_;
};

}  // namespace zelt::secret_guard
