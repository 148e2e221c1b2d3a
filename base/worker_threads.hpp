// A fixed number of threads that run posted tasks, for work that may block (a handler waiting for
// a model's answer). The thread that finished last takes the next task (IdleStack); a task posted
// while every thread is busy waits in order for the first one free.
//
// Thread-safety: any thread may post; `join` from one thread, not from a task.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/idle_threads.hpp"

namespace zelt::base {

class WorkerThreads {
 public:
  explicit WorkerThreads(std::size_t threads);
  ~WorkerThreads();
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  void post(std::function<void()> task);
  // Runs what was posted, including what running tasks post meanwhile, then ends the threads.
  // Tasks posted after it returns are dropped.
  void join();
  // Threads now waiting for a task; for tests.
  std::size_t idle();

 private:
  void run();

  std::mutex mu_;
  IdleStack idle_;                            // guarded by mu_
  std::deque<std::function<void()>> queued_;  // guarded by mu_; only while no thread is idle
  bool joining_ = false;                      // guarded by mu_
  bool joined_ = false;                       // guarded by mu_
  std::vector<std::thread> threads_;
};

}  // namespace zelt::base
