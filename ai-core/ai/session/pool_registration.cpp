#include "ai/session/pool_registration.hpp"

#include <atomic>
#include <utility>

namespace zelt::session {

namespace {

// Tokens are unique in the process; 0 is never given out.
std::atomic<std::uint64_t> next_token{1};

}  // namespace

PoolRegistrationGuard::PoolRegistrationGuard(std::shared_ptr<RemoteRuntime> runtime, std::string key,
                                             std::uint64_t token)
    : runtime_(std::move(runtime)), key_(std::move(key)), token_(token) {}

PoolRegistrationGuard::PoolRegistrationGuard(PoolRegistrationGuard&& other) noexcept
    : runtime_(std::exchange(other.runtime_, nullptr)), key_(std::move(other.key_)), token_(other.token_) {}

PoolRegistrationGuard& PoolRegistrationGuard::operator=(PoolRegistrationGuard&& other) noexcept {
  if (this != &other) {
    release_pool_entry(*this);
    runtime_ = std::exchange(other.runtime_, nullptr);
    key_ = std::move(other.key_);
    token_ = other.token_;
  }
  return *this;
}

PoolRegistrationGuard::~PoolRegistrationGuard() { release_pool_entry(*this); }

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

void release_pool_entry(PoolRegistrationGuard& guard) {
  const std::shared_ptr<RemoteRuntime> runtime = std::exchange(guard.runtime_, nullptr);
  if (!runtime) return;
  // The entry is moved out under the lock and dropped after it, so that closing its channel never
  // runs with the pool locked.
  PooledSession released;
  {
    std::lock_guard lock(runtime->sessions.mu);
    const auto it = runtime->sessions.value.find(guard.key_);
    if (it == runtime->sessions.value.end() || it->second.registration != guard.token_) return;
    released = std::move(it->second);
    runtime->sessions.value.erase(it);
  }
}

}  // namespace zelt::session
