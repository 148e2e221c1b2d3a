#include "ai/session/pool_registration.hpp"

#include <gtest/gtest.h>

namespace zelt::session {
namespace {

bool registered(const RemoteRuntime& runtime, std::string_view key) {
  std::lock_guard lock(runtime.sessions.mu);
  return runtime.sessions.value.contains(key);
}

TEST(PoolRegistration, ADroppedGuardRemovesOnlyItsOwnRegistration) {
  const auto runtime = new_runtime_state();
  {
    PoolRegistrationGuard guard = register_pool_entry(runtime, "telegram:1", PooledSession{});
    EXPECT_TRUE(guard.armed());
    EXPECT_TRUE(registered(*runtime, "telegram:1"));
  }
  EXPECT_FALSE(registered(*runtime, "telegram:1")) << "the guard's own entry goes with it";

  PoolRegistrationGuard first = register_pool_entry(runtime, "telegram:2", PooledSession{});
  PoolRegistrationGuard second = register_pool_entry(runtime, "telegram:2", PooledSession{});
  EXPECT_NE(first.id(), second.id());
  release_pool_entry(first);
  EXPECT_FALSE(first.armed());
  EXPECT_TRUE(registered(*runtime, "telegram:2")) << "registered anew meanwhile: the entry stays";
  release_pool_entry(first);
  EXPECT_TRUE(registered(*runtime, "telegram:2")) << "a disarmed guard does nothing";

  PoolRegistrationGuard moved = std::move(second);
  EXPECT_FALSE(second.armed());
  second = PoolRegistrationGuard();
  EXPECT_TRUE(registered(*runtime, "telegram:2")) << "the moved-from guard gave up its registration";
  moved = PoolRegistrationGuard();
  EXPECT_FALSE(registered(*runtime, "telegram:2"));
}

}  // namespace
}  // namespace zelt::session
