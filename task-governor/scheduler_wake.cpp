#include "task-governor/scheduler_wake.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>

#include "base/atomic_write.hpp"
#include "base/paths.hpp"

namespace zelt::governor {
namespace fs = std::filesystem;

namespace {

constexpr auto kFileCheckInterval = std::chrono::seconds(1);

std::atomic<bool> g_scheduler_active{false};

SchedulerWake& process_wake() {
  static auto* instance = new SchedulerWake(scheduler_wake_path);
  return *instance;
}

}  // namespace

SchedulerWake::SchedulerWake(std::function<fs::path()> wake_file, Clock now, Pause pause)
    : wake_file_(std::move(wake_file)), now_(std::move(now)), pause_(std::move(pause)) {
  if (!pause_)
    pause_ = [](std::unique_lock<std::mutex>& lock, std::condition_variable& woken,
                std::chrono::steady_clock::duration at_most) { woken.wait_for(lock, at_most); };
}

void SchedulerWake::wake() {
  {
    std::lock_guard lock(mu_);
    flag_ = true;
  }
  woken_.notify_all();
  // atomic_write creates the missing folders; a read-only or missing data directory only loses
  // the wake of other processes.
  (void)base::atomic_write(wake_file_(), "1");
}

bool SchedulerWake::take_wake_file() {
  const fs::path path = wake_file_();
  std::error_code ec;
  (void)fs::symlink_status(path, ec);
  if (ec) return false;
  fs::remove(path, ec);
  return true;
}

void SchedulerWake::wait(std::chrono::seconds seconds) {
  const auto deadline = now_() + seconds;
  std::unique_lock lock(mu_);
  for (;;) {
    if (flag_) {
      flag_ = false;
      take_wake_file();  // the file this same wake wrote must not wake the next wait
      return;
    }
    if (take_wake_file()) return;
    const auto now = now_();
    if (now >= deadline) return;
    pause_(lock, woken_, std::min<std::chrono::steady_clock::duration>(deadline - now, kFileCheckInterval));
  }
}

fs::path scheduler_wake_path() { return base::data_dir() / "ai" / "tasks" / "scheduler.wake"; }

void wake_scheduler() { process_wake().wake(); }
void wait_for_scheduler_wake(std::uint64_t seconds) {
  process_wake().wait(std::chrono::seconds(static_cast<std::chrono::seconds::rep>(std::min<std::uint64_t>(seconds, 1ull << 40))));
}
bool take_wake_file() { return process_wake().take_wake_file(); }

void set_scheduler_active(bool active) { g_scheduler_active.store(active); }
bool scheduler_active() { return g_scheduler_active.load(); }

}  // namespace zelt::governor
