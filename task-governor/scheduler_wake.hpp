// The scheduler's wake signal: any code in this process, or in another agent process on the
// same data directory, cuts the scheduler's sleep between polls short so that a change is acted
// on at once. In-process it is a flag with a condition variable; across processes it is the file
// "ai/tasks/scheduler.wake", whose presence is the signal. Also the flag that tells whether this
// process is the active scheduler (read by GET /health).
//
// Any thread may wake; only the scheduler thread waits. `SchedulerWake` is the mechanism with its
// clock and pause as seams for tests; the free functions act on the process-wide one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>

namespace zelt::governor {

class SchedulerWake {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Waits for a wake with the mutex held, for at most the given time: the condition variable's
  // own timed wait by default.
  using Pause = std::function<void(std::unique_lock<std::mutex>& lock, std::condition_variable& woken,
                                   std::chrono::steady_clock::duration at_most)>;

  // `wake_file` gives the wake file's path at each use.
  explicit SchedulerWake(std::function<std::filesystem::path()> wake_file, Clock now = std::chrono::steady_clock::now,
                         Pause pause = {});

  // Sets the flag, wakes every waiter, then writes the wake file "1" (creating its folders);
  // file errors are ignored, the in-process wake has happened.
  void wake();

  // Returns when woken (the flag, consumed together with the file the same wake wrote, or the
  // wake file of any process, deleted) or once `seconds` have passed; the file is checked about
  // once a second.
  void wait(std::chrono::seconds seconds);

  // True when the wake file existed; it is deleted (a failed delete is ignored).
  bool take_wake_file();

 private:
  std::function<std::filesystem::path()> wake_file_;
  Clock now_;
  Pause pause_;
  std::mutex mu_;
  std::condition_variable woken_;
  bool flag_ = false;  // guarded by mu_
};

// "ai/tasks/scheduler.wake" under the data directory.
std::filesystem::path scheduler_wake_path();

// The process-wide signal's operations.
void wake_scheduler();
void wait_for_scheduler_wake(std::uint64_t seconds);
bool take_wake_file();

// Whether this process holds the scheduler lock and runs scheduled tasks (an atomic; any thread,
// never blocks).
void set_scheduler_active(bool active);
bool scheduler_active();

}  // namespace zelt::governor
