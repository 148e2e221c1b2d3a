#include "ai/task_workers/worker_pass.hpp"

#include <exception>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "ai/config_store/config_store.hpp"
#include "base/thread_name.hpp"
#include "base/time.hpp"
#include "log/log.hpp"

namespace zelt::task_workers {

std::uint64_t clamp_check_interval(std::uint64_t secs) { return std::clamp<std::uint64_t>(secs, 5, 86400); }

std::uint64_t clamp_check_cooldown(std::uint64_t secs) { return std::min<std::uint64_t>(secs, 86400); }

std::int64_t seconds_after(std::int64_t now, std::uint64_t secs) {
  constexpr auto kLatest = std::numeric_limits<std::int64_t>::max();
  if (secs > static_cast<std::uint64_t>(kLatest) || now > kLatest - static_cast<std::int64_t>(secs)) return kLatest;
  return now + static_cast<std::int64_t>(secs);
}

std::uint32_t count_one_more(std::uint32_t count) {
  return count == std::numeric_limits<std::uint32_t>::max() ? count : count + 1;
}

bool cooldown_passed(std::optional<std::int64_t> fired_at, std::int64_t now, std::uint64_t cooldown_secs) {
  if (!fired_at) return true;
  return static_cast<__int128>(now) - *fired_at >= static_cast<__int128>(cooldown_secs);
}

WorkerLoop system_worker_loop() {
  return WorkerLoop{[] { return static_cast<std::int64_t>(base::unix_now_secs()); },
                    [] { return config_store::current_ai_config().enabled; },
                    [](std::chrono::seconds limit) { std::this_thread::sleep_for(limit); }};
}

void run_worker_round(const WorkerLoop& loop, std::string_view worker,
                      const std::function<void(std::int64_t)>& pass) {
  try {
    if (loop.enabled()) pass(loop.now());
  } catch (...) {
    // The thread lives as long as the process: one failing pass must not end it.
    log::error("ai.tasks",
               fmt::format("{} 处理失败: {}", worker, base::panic_payload_text(std::current_exception())));
  }
  loop.wait(kWorkerPassWait);
}

void start_worker_thread(std::atomic<bool>& started, std::string_view thread_name, std::string_view failure_warning,
                         std::function<void(std::int64_t)> pass) {
  if (started.exchange(true)) return;
  try {
    std::thread([name = std::string(thread_name), pass = std::move(pass)] {
      base::name_this_thread(name);
      const WorkerLoop loop = system_worker_loop();
      for (;;) run_worker_round(loop, name, pass);
    }).detach();
  } catch (const std::system_error&) {
    started = false;
    log::warn("ai.tasks", failure_warning);
  }
}

}  // namespace zelt::task_workers
