#include "base/reused_threads.hpp"

#include <mutex>
#include <thread>

#include "base/idle_threads.hpp"

namespace zelt::base {

namespace {

struct Waiting {
  std::mutex mu;
  IdleStack idle;  // guarded by mu
};

// Never destroyed: detached threads wait on it up to the end of the process.
Waiting& waiting() {
  static auto* w = new Waiting();
  return *w;
}

void run_tasks(std::function<void()> task) {
  Waiting& w = waiting();
  IdleSlot slot;
  while (true) {
    task();
    task = nullptr;  // what the task holds goes before the thread waits
    std::unique_lock lock(w.mu);
    w.idle.push(slot);
    const bool given = slot.wake.wait_for(lock, kReusedThreadIdleLife, [&slot] { return bool(slot.task); });
    // A task handed over just as the wait ran out is still taken.
    if (!given && w.idle.remove(slot)) return;
    task = std::move(slot.task);
    slot.task = nullptr;
  }
}

}  // namespace

void run_detached(std::function<void()> task) {
  Waiting& w = waiting();
  {
    std::lock_guard lock(w.mu);
    // The thread that finished last takes it: its caches are the warmest.
    if (w.idle.hand(task)) return;
  }
  std::thread(run_tasks, std::move(task)).detach();
}

std::size_t idle_reused_threads() {
  Waiting& w = waiting();
  std::lock_guard lock(w.mu);
  return w.idle.size();
}

}  // namespace zelt::base
