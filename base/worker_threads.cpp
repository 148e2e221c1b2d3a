#include "base/worker_threads.hpp"

namespace zelt::base {

WorkerThreads::WorkerThreads(std::size_t threads) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

WorkerThreads::~WorkerThreads() { join(); }

void WorkerThreads::post(std::function<void()> task) {
  std::lock_guard lock(mu_);
  if (joined_) return;
  if (!idle_.hand(task)) queued_.push_back(std::move(task));
}

void WorkerThreads::join() {
  {
    std::lock_guard lock(mu_);
    if (joined_ || joining_) return;
    joining_ = true;
    idle_.release_all();
  }
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
  std::lock_guard lock(mu_);
  joined_ = true;
  queued_.clear();
}

std::size_t WorkerThreads::idle() {
  std::lock_guard lock(mu_);
  return idle_.size();
}

void WorkerThreads::run() {
  IdleSlot slot;
  std::unique_lock lock(mu_);
  while (true) {
    std::function<void()> task;
    if (!queued_.empty()) {
      task = std::move(queued_.front());
      queued_.pop_front();
    } else if (joining_) {
      return;
    } else {
      idle_.push(slot);
      slot.wake.wait(lock, [&] { return slot.task || slot.released; });
      if (!slot.task) continue;  // released: what is queued still runs before the thread ends
      task = std::move(slot.task);
      slot.task = nullptr;
    }
    lock.unlock();
    task();
    task = nullptr;  // what the task holds goes before the thread waits again
    lock.lock();
  }
}

}  // namespace zelt::base
