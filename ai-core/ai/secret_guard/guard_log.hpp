// The secret guard's log lines. The log masks every line through the secret guard, and writes a
// placeholder instead when it cannot: on a thread that holds the vault (it must not wait for
// the vault) and for a line logged while the log is already masking another one on the same
// thread. So the secret guard keeps such lines back: a line logged while this thread holds the
// vault is written once the vault has been released (`flush_guard_log`), and a line logged from
// inside the log's own masking (`LogHookScope`) is handed to a writer thread of its own, which
// logs it a moment later. Other lines go straight to the log.
#pragma once

#include <string>
#include <string_view>

#include "log/level.hpp"

namespace zelt::secret_guard {

inline constexpr std::string_view kCryptoTarget = "ai.crypto";
inline constexpr std::string_view kVaultTarget = "ai.secret_guard";

void guard_log(log::Level level, std::string_view target, std::string message);
inline void guard_info(std::string_view target, std::string message) {
  guard_log(log::Level::Info, target, std::move(message));
}
inline void guard_warn(std::string_view target, std::string message) {
  guard_log(log::Level::Warn, target, std::move(message));
}

// Writes the lines this thread kept back, in order, when it no longer holds the vault.
void flush_guard_log();

// Marks the calling thread as running inside the log's masking for its lifetime (the functions
// installed by `install_secret_guard_log_hooks`). Nests.
class LogHookScope {
 public:
  LogHookScope();
  ~LogHookScope();
  LogHookScope(const LogHookScope&) = delete;
  LogHookScope& operator=(const LogHookScope&) = delete;
};

}  // namespace zelt::secret_guard
