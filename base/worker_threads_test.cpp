#include "base/worker_threads.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zelt::base {
namespace {
using namespace std::chrono_literals;

bool comes_true(const std::function<bool()>& done, int limit = 20000) {
  for (int i = 0; i < limit && !done(); ++i) std::this_thread::sleep_for(1ms);
  return done();
}

// One task after another goes to the thread that ran the last one, where a shared wake-up would
// hand them round all the threads.
TEST(WorkerThreads, TasksOneAfterAnotherStayOnTheThreadThatFinishedLast) {
  WorkerThreads workers(8);
  ASSERT_TRUE(comes_true([&] { return workers.idle() == 8; }));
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
      comes_true([&] { return go.load(); });
    });
  ASSERT_TRUE(comes_true([&] { return started.load() == kThreads; })) << "a task waited behind another";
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
