// The secret guard's log lines. The log masks every line through the secret guard and, on a
// thread that holds the vault, writes a placeholder instead (it must not wait for the vault). So
// a line logged while this thread holds the vault is kept back and written once the vault has
// been released (`flush_guard_log`); other lines go straight to the log.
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

}  // namespace zelt::secret_guard
