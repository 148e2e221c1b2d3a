#include "base/reused_threads.hpp"
#include "base/worker_threads.hpp"

#include <algorithm>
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

// One task after another goes to the thread that ran the last one, where a shared wake-up would
// hand them round all the threads.
TEST(WorkerThreads, TasksOneAfterAnotherStayOnTheThreadThatFinishedLast) {
  WorkerThreads workers(8);
  ASSERT_TRUE(eventually([&] { return workers.idle() == 8; }));
  std::set<std::thread::id> ids;
  for (int i = 0; i < 50; ++i) {
    std::promise<std::thread::id> ran;
    workers.post([&ran] { ran.set_value(std::this_thread::get_id()); });
    auto id = ran.get_future();
    ASSERT_EQ(id.wait_for(30s), std::future_status::ready);
    ids.insert(id.get());
    // The thread is back among the idle ones before the next task comes, as between two requests.
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(ids.size(), 1u);
}

// As many tasks as threads all run at once; more wait for the first free thread; join
// runs what is queued and what running tasks post, and a task posted after it is dropped.
TEST(WorkerThreads, BusyThreadsQueueTasksAndJoinRunsThemAll) {
  constexpr int kThreads = 4;
  WorkerThreads workers(kThreads);
  std::atomic<int> started{0};
  std::atomic<bool> go{false};
  for (int i = 0; i < kThreads; ++i)
    workers.post([&] {
      ++started;
      eventually([&] { return go.load(); });
    });
  ASSERT_TRUE(eventually([&] { return started.load() == kThreads; })) << "a task waited behind another";
  std::mutex order_mu;
  std::vector<int> order;  // guarded by order_mu
  for (int i = 0; i < 6; ++i)
    workers.post([&, i] {
      std::lock_guard lock(order_mu);
      order.push_back(i);
      if (i == 5)
        workers.post([&] {  // posted by a task, maybe while joining
          std::lock_guard inner(order_mu);
          order.push_back(99);
        });
    });
  std::this_thread::sleep_for(20ms);
  {
    std::lock_guard lock(order_mu);
    EXPECT_TRUE(order.empty()) << "a queued task ran while every thread was busy";
  }
  go = true;
  workers.join();
  ASSERT_EQ(order.size(), 7u);
  EXPECT_NE(std::find(order.begin(), order.end(), 99), order.end());
  std::atomic<bool> late{false};
  workers.post([&] { late = true; });
  std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(late.load());
}

}  // namespace
}  // namespace zelt::base
