// The registration of a session in the remote session pool: whoever registers a pooled session
// under a remote source holds a guard, and when the guard is dropped the entry goes again, unless
// the source was registered anew meanwhile (another registration token), whose entry stays. Any
// thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ai/session/remote_runtime.hpp"

namespace zelt::session {

// Owns one registration of the pool: the runtime, the source key and the registration token.
// Move-only; a moved-from or released guard is disarmed and does nothing.
class PoolRegistrationGuard {
 public:
  PoolRegistrationGuard() = default;
  PoolRegistrationGuard(std::shared_ptr<RemoteRuntime> runtime, std::string key, std::uint64_t token);
  PoolRegistrationGuard(PoolRegistrationGuard&& other) noexcept;
  PoolRegistrationGuard& operator=(PoolRegistrationGuard&& other) noexcept;
  PoolRegistrationGuard(const PoolRegistrationGuard&) = delete;
  PoolRegistrationGuard& operator=(const PoolRegistrationGuard&) = delete;
  ~PoolRegistrationGuard();

  bool armed() const { return runtime_ != nullptr; }
  const std::string& key() const { return key_; }
  std::uint64_t token() const { return token_; }

 private:
  friend void release_pool_entry(PoolRegistrationGuard& guard);
  std::shared_ptr<RemoteRuntime> runtime_;
  std::string key_;
  std::uint64_t token_ = 0;
};

// Registers `entry` under `key` in the runtime's pool with a new registration token (replacing
// an entry there) and gives the guard of that registration.
PoolRegistrationGuard register_pool_entry(const std::shared_ptr<RemoteRuntime>& runtime, std::string key,
                                          PooledSession entry);

// What dropping a guard does: an armed guard removes the pool's entry under its key when that
// entry still carries the guard's token (the entry's command sender and flags go with it); an
// entry registered anew meanwhile stays. The guard is disarmed either way.
void release_pool_entry(PoolRegistrationGuard& guard);

}  // namespace zelt::session
