// The watcher loop on a temporary folder: a burst of writes syncs at once, and a change within
// the following second is synced together with the rest of the burst once that second is over.
#include "ai/automation/workflow_watcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::automation {
namespace {

using WatcherClock = std::chrono::steady_clock;

class WatcherSyncLog {
 public:
  void record() {
    std::lock_guard lock(mu_);
    times_.push_back(WatcherClock::now());
    changed_.notify_all();
  }
  // Waits (bounded generously, never as the check) until `count` syncs happened.
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return times_.size() >= count; });
  }
  std::vector<WatcherClock::time_point> times() {
    std::lock_guard lock(mu_);
    return times_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<WatcherClock::time_point> times_;
};

TEST(WorkflowWatcher, ABurstSyncsOnceAndALaterChangeAfterTheSecond) {
  const zelt::testing::ScopedTempDir folder;
  WatcherSyncLog syncs;
  std::jthread watcher([&](std::stop_token stop) { run_workflow_watcher(folder.path(), [&] { syncs.record(); }, stop); });

  // The loop watches once its first wait begins; files written before may be missed, so the
  // burst repeats until the first sync shows the watch is in place.
  for (int i = 0; i < 100 && syncs.times().empty(); ++i) {
    for (int n = 0; n < 5; ++n) std::ofstream(folder.path() / ("burst" + std::to_string(n) + ".yaml")) << "id: b";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(syncs.wait_for(1));
  std::ofstream(folder.path() / "later.yaml") << "id: later";
  ASSERT_TRUE(syncs.wait_for(2));
  watcher.request_stop();
  watcher.join();

  const auto times = syncs.times();
  ASSERT_EQ(times.size(), 2u) << "the later change and the burst's tail are one sync";
  EXPECT_GE(times[1] - times[0], std::chrono::seconds(1));
}

TEST(WorkflowWatcher, AMissingFolderEndsTheLoop) {
  bool synced = false;
  run_workflow_watcher("/nonexistent/zelt-workflows", [&] { synced = true; });
  EXPECT_FALSE(synced);
}

}  // namespace
}  // namespace zelt::automation
