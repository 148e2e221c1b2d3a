#include "base/reused_threads.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace zelt::base {

namespace {

struct Waiting {
  std::mutex mu;
  std::condition_variable arrived;
  std::deque<std::function<void()>> tasks;  // guarded by mu; never more than `idle`
  std::size_t idle = 0;                     // guarded by mu
};

// Never destroyed: detached threads wait on it up to the end of the process.
Waiting& waiting() {
  static auto* w = new Waiting();
  return *w;
}

void run_tasks(std::function<void()> task) {
  Waiting& w = waiting();
  while (true) {
    task();
    task = nullptr;  // what the task holds goes before the thread waits
    std::unique_lock lock(w.mu);
    ++w.idle;
    const bool given = w.arrived.wait_for(lock, kReusedThreadIdleLife, [&w] { return !w.tasks.empty(); });
    --w.idle;
    if (!given) return;
    task = std::move(w.tasks.front());
    w.tasks.pop_front();
  }
}

}  // namespace

void run_detached(std::function<void()> task) {
  Waiting& w = waiting();
  {
    std::lock_guard lock(w.mu);
    // Each queued task has a waiting thread of its own, so none waits for a running task to end.
    if (w.idle > w.tasks.size()) {
      w.tasks.push_back(std::move(task));
      w.arrived.notify_one();
      return;
    }
  }
  std::thread(run_tasks, std::move(task)).detach();
}

std::size_t idle_reused_threads() {
  Waiting& w = waiting();
  std::lock_guard lock(w.mu);
  return w.idle - w.tasks.size();
}

}  // namespace zelt::base
