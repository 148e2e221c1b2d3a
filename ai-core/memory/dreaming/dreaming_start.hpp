// The automatic dreaming sweep: the task scheduler calls maybe_start_dreaming after its poll
// cycles, and at most about once a minute, and never while a background sweep still runs, a new
// detached thread asks whether the sweep is due and runs it. Its outcome goes to the log under
// "ai.memory"; the thread catches whatever escapes the sweep and always clears the running flag.
// Sweeps started on demand (command line, slash command, memory API) do not look at this state.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include "ai/config/ai_config.hpp"
#include "base/time.hpp"

namespace zelt::memory {

// The body of the background thread: the due test (an error or "not due" ends it silently), the
// sweep without force, then INFO under "ai.memory": "梦境扫掠完成：Light {} · REM {} 主题 · Deep
// 晋升 {} · staging {} · {}" or "Dreaming sweep failed: {}" / "梦境扫掠失败: {}".
void run_background_dreaming(const config::AiConfig& config,
                             const base::WallClock& clock = base::system_wall_clock());

// The start-up state of the automatic sweep: the monotonic time of the last check behind a mutex
// and the running flag. The process has one (maybe_start_dreaming); tests make their own with
// their clock, thread start and body.
class DreamingStarter {
 public:
  using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;
  // Runs `work` on a thread of its own and returns at once (a detached std::thread by default).
  using ThreadStart = std::function<void(std::function<void()> work)>;
  using Body = std::function<void(const config::AiConfig& config)>;

  DreamingStarter(MonotonicClock clock = {}, ThreadStart start = {}, Body body = {});

  // Nothing unless memory and dreaming are both on; nothing when the last check lies 59 whole
  // seconds or less back (else now becomes the last check); nothing while a sweep runs; otherwise
  // sets the running flag and starts the body with a copy of `config`. Never fails: a thread
  // that cannot start clears the flag again. Any thread.
  void maybe_start(const config::AiConfig& config);

  bool running() const { return running_.load(); }

 private:
  MonotonicClock clock_;
  ThreadStart start_;
  Body body_;
  std::mutex mu_;
  std::optional<std::chrono::steady_clock::time_point> last_check_;  // guarded by mu_
  std::atomic<bool> running_{false};
};

// The scheduler's hook: the process's DreamingStarter with the real clocks and threads.
void maybe_start_dreaming(const config::AiConfig& config);

}  // namespace zelt::memory
