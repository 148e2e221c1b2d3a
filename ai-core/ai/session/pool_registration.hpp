// The registration of a session in the remote session pool: whoever registers a pooled session
// under a remote source holds a guard, and when the guard is dropped the entry goes again, unless
// the source was registered anew meanwhile (another registration token), whose entry stays. Any
// thread.
#pragma once

#include <memory>
#include <string>

#include "ai/session/remote_runtime.hpp"
#include "ai/session/source_registration.hpp"

namespace zelt::session {

// Owns one registration of the pool: the runtime, the source key and the registration token
// (source_registration.hpp).
using PoolRegistrationGuard = SourceRegistration<&RemoteRuntime::sessions, &PooledSession::registration>;

// Registers `entry` under `key` in the runtime's pool with a new registration token (replacing
// an entry there) and gives the guard of that registration.
PoolRegistrationGuard register_pool_entry(const std::shared_ptr<RemoteRuntime>& runtime, std::string key,
                                          PooledSession entry);

// What dropping a guard does: an armed guard removes the pool's entry under its key when that
// entry still carries the guard's token (the entry's command sender and flags go with it); an
// entry registered anew meanwhile stays. The guard is disarmed either way.
void release_pool_entry(PoolRegistrationGuard& guard);

}  // namespace zelt::session
