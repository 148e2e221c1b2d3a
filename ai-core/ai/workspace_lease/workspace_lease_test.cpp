#include "ai/workspace_lease/workspace_lease.hpp"

#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "base/testing/scoped_temp_dir.hpp"
#include "base/testing/temporary_data_dir.hpp"
#include "task-governor/quota_broker.hpp"

namespace zelt::workspace_lease {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kLeaseTestLongWait = std::chrono::hours(1);

TEST(WorkspaceLease, OneFolderWrittenThreeWaysIsOneLease) {
  testing::ScopedTempDir dir;
  fs::create_directories(dir / "project");
  fs::create_directory_symlink(dir / "project", dir / "link");
  const std::string key = workspace_lease_key(dir / "project");
  EXPECT_EQ(workspace_lease_key((dir / "project").string() + "/"), key);
  EXPECT_EQ(workspace_lease_key(dir / "link"), key);
  // A folder not made yet: its parent's canonical form with its name.
  EXPECT_EQ(workspace_lease_key(dir / "link" / "later"), key + "/later");

  auto held = acquire_workspace_lease(dir / "project", 0s, LeaseCaller::Interactive);
  ASSERT_TRUE(held.has_value());
  for (const fs::path& other : {fs::path((dir / "project").string() + "/"), dir / "link"}) {
    SCOPED_TRACE(other.string());
    EXPECT_FALSE(acquire_workspace_lease(other, 0s, LeaseCaller::Interactive).has_value());
  }
  held->release();
  EXPECT_TRUE(acquire_workspace_lease(dir / "link", 0s, LeaseCaller::Interactive).has_value());
}

TEST(WorkspaceLease, TheLeaseIsNotReentrant) {
  testing::ScopedTempDir dir;
  auto held = acquire_workspace_lease(dir.path(), 0s, LeaseCaller::Interactive);
  ASSERT_TRUE(held.has_value());
  EXPECT_FALSE(acquire_workspace_lease(dir.path(), 1ms, LeaseCaller::Interactive).has_value());
}

TEST(WorkspaceLease, BackgroundWaitsBehindInteractive) {
  testing::ScopedEnv off("ZELT_GOVERNOR_CROSS_PROCESS", "0");
  testing::ScopedTempDir dir;
  auto held = acquire_workspace_lease(dir.path(), 0s, LeaseCaller::Interactive);
  ASSERT_TRUE(held.has_value());
  std::atomic<int> order{0};
  std::atomic<int> background_turn{0}, interactive_turn{0};
  // The background caller queues first, the interactive one second.
  std::jthread background([&] {
    auto lease = acquire_workspace_lease(dir.path(), kLeaseTestLongWait, LeaseCaller::Background);
    EXPECT_TRUE(lease.has_value());
    background_turn = ++order;
  });
  while (workspace_lease_waiters(dir.path()) < 1) std::this_thread::yield();
  std::jthread interactive([&] {
    auto lease = acquire_workspace_lease(dir.path(), kLeaseTestLongWait, LeaseCaller::Interactive);
    EXPECT_TRUE(lease.has_value());
    interactive_turn = ++order;
    // While the interactive caller holds it, the background one is still waiting.
    EXPECT_EQ(background_turn.load(), 0);
  });
  while (workspace_lease_waiters(dir.path()) < 2) std::this_thread::yield();
  // A zero-wait background request is refused while an interactive caller waits.
  EXPECT_FALSE(acquire_workspace_lease(dir.path(), 0s, LeaseCaller::Background).has_value());
  held->release();
  interactive.join();
  background.join();
  EXPECT_EQ(interactive_turn.load(), 1);
  EXPECT_EQ(background_turn.load(), 2);
}

TEST(WorkspaceLease, AZeroWaitAnswersAtOnce) {
  testing::ScopedEnv off("ZELT_GOVERNOR_CROSS_PROCESS", "0");
  testing::ScopedTempDir dir;
  {
    auto free_lease = acquire_workspace_lease(dir.path(), 0s, LeaseCaller::Background);
    EXPECT_TRUE(free_lease.has_value());
    EXPECT_FALSE(acquire_workspace_lease(dir.path(), 0s, LeaseCaller::Interactive).has_value());
  }
  EXPECT_TRUE(acquire_workspace_lease(dir.path(), 0s, LeaseCaller::Interactive).has_value());
}

TEST(WorkspaceLease, ABackgroundLeaseIsGivenBackWhenTheClaimTimesOut) {
  testing::ScopedEnv on("ZELT_GOVERNOR_CROSS_PROCESS", "1");
  testing::ScopedTempDir dir;
  // Another holder of the folder's cross-process claim.
  auto other = governor::try_claim(governor::governor_dir(), "workspace", workspace_lease_key(dir.path()), 1);
  ASSERT_TRUE(other.has_value());
  ASSERT_TRUE(other->has_value());
  EXPECT_FALSE(acquire_workspace_lease(dir.path(), 300ms, LeaseCaller::Background).has_value());
  // The in-process lease was given back: an interactive caller gets it at once.
  EXPECT_TRUE(acquire_workspace_lease(dir.path(), 0s, LeaseCaller::Interactive).has_value());
  other->reset();
  auto lease = acquire_workspace_lease(dir.path(), 300ms, LeaseCaller::Background);
  ASSERT_TRUE(lease.has_value());
  EXPECT_TRUE(lease->holds_claim());
  lease->release();
  // Released with its claim: the next background caller's claim is granted.
  auto next = acquire_workspace_lease(dir.path(), 0s, LeaseCaller::Background);
  ASSERT_TRUE(next.has_value());
  EXPECT_TRUE(next->holds_claim());
}

}  // namespace
}  // namespace zelt::workspace_lease
