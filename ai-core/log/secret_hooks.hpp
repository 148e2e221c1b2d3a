// The seam between the log and the secret guard. The log masks secrets in every line, but the
// secret guard sits above the log (it logs itself), so the log cannot call it directly. Instead
// the secret guard installs its two text functions here at start-up; until then redaction is the
// identity and the command-line scan does nothing. The per-thread state that both sides read
// (the secret-guard scope and the vault lock depth) lives here, so there is exactly one copy.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zelt::log {

// The calling thread's secret-guard scope: whose secrets are being handled (no owner when the
// label was blank) and the flag the owner passed. Each thread starts with no owner and false.
struct SecretScope {
  std::optional<std::string> owner;
  bool flag = false;
  bool operator==(const SecretScope&) const = default;
};

// The secret guard's functions, as installed.
struct SecretGuardHooks {
  // Gives the text with every secret it detects or has registered replaced by its mask, under
  // the calling thread's scope (`thread_secret_scope`). Must not throw; a throw is treated as
  // "redaction unavailable" by the log.
  std::function<std::string(std::string_view text)> redact_secrets_in_text;
  // Reads the text as a shell command line and registers values passed inline as secrets, so
  // that the next `redact_secrets_in_text` masks them. Must not throw.
  std::function<void(std::string_view text)> scan_shell_command_secrets;
};

// Installs the secret guard's functions for the whole process, replacing earlier ones; an empty
// member keeps the default for that function. Any thread; calls already running finish with the
// functions they started with.
void install_secret_guard_hooks(SecretGuardHooks hooks);

// Restores the defaults (identity redaction, no scan). For tests.
void reset_secret_guard_hooks();

// The installed redaction (identity by default). Any thread.
std::string redact_secrets_in_text(std::string_view text);

// The installed scan (nothing by default); a text that is blank after trimming is ignored here
// already. Any thread.
void scan_shell_command_secrets(std::string_view text);

// The calling thread's scope.
SecretScope thread_secret_scope();

// Sets the calling thread's scope to `owner` (no owner when blank after trimming) and `flag`;
// gives the scope in force before, to be restored with `set_thread_secret_scope`.
SecretScope secret_scope_guard(std::string_view owner, bool flag);

// Makes `scope` the calling thread's scope.
void set_thread_secret_scope(SecretScope scope);

// The number of secret-vault locks that the calling thread holds. The vault raises it after it
// has taken its process-wide lock and lowers it before releasing (`VaultLockDepthGuard`); the log
// only reads it: non-zero means this thread must not wait for the vault.
std::uint32_t vault_lock_depth();

// Raises the calling thread's vault lock depth for its lifetime. Create it on the thread that
// took the vault's lock, right after taking it; it is neither copyable nor movable.
class VaultLockDepthGuard {
 public:
  VaultLockDepthGuard();
  ~VaultLockDepthGuard();
  VaultLockDepthGuard(const VaultLockDepthGuard&) = delete;
  VaultLockDepthGuard& operator=(const VaultLockDepthGuard&) = delete;
};

}  // namespace zelt::log
