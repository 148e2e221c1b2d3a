#include "base/reused_threads.hpp"

#include <atomic>
#include <future>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zelt::base {
namespace {
using namespace std::chrono_literals;

// Threads are observed from outside: polls `done` every millisecond, at most `limit` times.
bool eventually(const std::function<bool()>& done, int limit = 20000) {
  for (int i = 0; i < limit && !done(); ++i) std::this_thread::sleep_for(1ms);
  return done();
}

// Tasks that wait for each other all run at once, and later tasks take the threads the first
// ones left, with nothing the earlier tasks held kept alive by a waiting thread.
TEST(ReusedThreads, EveryTaskStartsAtOnceAndLaterTasksReuseTheThreads) {
  constexpr int kTasks = 8;
  std::atomic<int> started{0};
  std::mutex ids_mu;
  std::set<std::thread::id> first_ids;  // guarded by ids_mu
  auto held = std::make_shared<int>(1);
  const std::weak_ptr<int> watch = held;
  std::vector<std::future<void>> ends;
  for (int i = 0; i < kTasks; ++i) {
    auto end = std::make_shared<std::promise<void>>();
    ends.push_back(end->get_future());
    run_detached([&, end, held] {
      {
        std::lock_guard lock(ids_mu);
        first_ids.insert(std::this_thread::get_id());
      }
      ++started;
      // Each waits until all have started: a task queued behind another would never start.
      eventually([&] { return started.load() == kTasks; });
      end->set_value();
    });
  }
  held.reset();
  for (auto& end : ends) ASSERT_EQ(end.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(started.load(), kTasks);
  EXPECT_EQ(first_ids.size(), static_cast<std::size_t>(kTasks));
  ASSERT_TRUE(eventually([] { return idle_reused_threads() >= kTasks; }));
  EXPECT_TRUE(watch.expired()) << "a waiting thread keeps nothing of its last task";

  std::promise<std::thread::id> second;
  run_detached([&second] { second.set_value(std::this_thread::get_id()); });
  auto id = second.get_future();
  ASSERT_EQ(id.wait_for(30s), std::future_status::ready);
  std::lock_guard lock(ids_mu);
  EXPECT_TRUE(first_ids.contains(id.get()));
}

}  // namespace
}  // namespace zelt::base
