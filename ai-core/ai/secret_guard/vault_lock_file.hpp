// The lock file that serialises saves of the vault file between processes (the agent and the
// settings panel): "<vault file>.lock", created exclusively, holding its owner's token (process
// id, a line break, creation time in nanoseconds) and a line break. While held, a heartbeat
// thread rewrites it every couple of seconds, so a lock whose file has not changed for ten
// seconds belongs to a writer that died and may be taken over.
//
// Every change of the lock file (creation, taking over a stale one, the heartbeat's rewrite, the
// deletion on release) happens under a short flock on "<vault file>.lock.guard", so that the
// check of a lock file's owner and the change that follows cannot be split by another process
// of this program: without it, a holder releasing its lock could delete the fresh lock of a
// writer that had just taken over, and two writers would then save at once.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "base/file_lock.hpp"

namespace zelt::secret_guard {

struct VaultLockTimings {
  std::chrono::milliseconds wait_limit{2000};   // how long a writer waits for the lock
  std::chrono::milliseconds poll{25};           // between two attempts
  std::chrono::milliseconds stale_after{10000};  // a lock file this old is taken over
  std::chrono::milliseconds heartbeat{2000};    // between two rewrites of a held lock file
};

// "<vault file>.lock" and "<vault file>.lock.guard".
std::filesystem::path vault_lock_path(const std::filesystem::path& vault_file);
std::filesystem::path vault_lock_guard_path(const std::filesystem::path& vault_file);

// The owner token: the process id in decimal, a line break, the time in nanoseconds since the
// Unix epoch in decimal (0 before the epoch).
std::string vault_lock_token(int pid, std::chrono::system_clock::time_point now);

// The flock on vault_lock_guard_path(`vault_file`), held while the result lives: the guard of the
// lock file, also taken around a short read-modify-write of a file beside the vault (its
// archive), so two processes never interleave theirs. Waits up to `wait`; nothing when it could
// not be had by then or the vault's folder does not exist. Not re-entrant: a holder must let go
// before it saves the vault (the save takes the guard itself).
std::optional<base::FileLock> take_vault_lock_guard(const std::filesystem::path& vault_file,
                                                    std::chrono::milliseconds wait);

// A held lock file. Released exactly once, when the object goes away: the heartbeat is stopped
// and joined, then the lock file is deleted if it still begins (after leading white space) with
// this holder's token; a lock file that another process took over is left alone. Release never
// fails and logs nothing. Move-only; one thread at a time.
class VaultFileLock {
 public:
  // Creates the lock file of `vault_file`, waiting up to `timings.wait_limit` while another
  // writer holds a fresh one, and taking over one older than `timings.stale_after`. Errors are
  // the texts of the save's warning: "等待锁超时（{n}ms）：{path}" or "创建锁失败 {path}: {e}".
  static Result<VaultFileLock> acquire(const std::filesystem::path& vault_file,
                                       const VaultLockTimings& timings);

  VaultFileLock(VaultFileLock&&) noexcept;
  VaultFileLock& operator=(VaultFileLock&&) noexcept;
  ~VaultFileLock();

  const std::string& token() const;
  const std::filesystem::path& path() const;

  struct State;

 private:
  explicit VaultFileLock(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace zelt::secret_guard
