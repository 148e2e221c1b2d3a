#include "ai/session/pool_registration.hpp"

#include <atomic>
#include <utility>

namespace zelt::session {

namespace {

// Tokens are unique in the process; 0 is never given out.
std::atomic<std::uint64_t> next_token{1};

}  // namespace

PoolRegistrationGuard register_pool_entry(const std::shared_ptr<RemoteRuntime>& runtime, std::string key,
                                          PooledSession entry) {
  const std::uint64_t token = next_token.fetch_add(1);
  entry.registration = token;
  {
    std::lock_guard lock(runtime->sessions.mu);
    runtime->sessions.value.insert_or_assign(key, std::move(entry));
  }
  return PoolRegistrationGuard(runtime, std::move(key), token);
}

void release_pool_entry(PoolRegistrationGuard& guard) { guard.release(); }

}  // namespace zelt::session
