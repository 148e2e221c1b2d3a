#include "ai/remote/http/desktop_remote.hpp"

#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "ai/remote/bots/bot_start.hpp"
#include "ai/remote/http/remote_inbound_queue.hpp"
#include "base/atomic_write.hpp"
#include "base/thread_name.hpp"
#include "log/log.hpp"

namespace zelt::remote_http {
namespace {

constexpr std::string_view kDesktopRemoteLog = "ai.remote";

bool sleep_pause(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
  return true;
}

// Starts `body` on a detached thread once `started` turns true here; a thread that cannot be
// created turns the mark back, so the next switch-on tries again.
template <typename Body>
void start_once(std::atomic<bool>& started, std::string_view name, Body body) {
  if (started.exchange(true)) return;
  try {
    std::thread([name = std::string(name), body = std::move(body)]() mutable {
      base::name_this_thread(name);
      body();
    }).detach();
  } catch (const std::system_error& e) {
    started.store(false);
    log::error(kDesktopRemoteLog, "无法创建桌面远程线程 " + std::string(name) + ": " + e.what());
  }
}

}  // namespace

void set_desktop_remote_active(const std::shared_ptr<session::RemoteRuntime>& runtime, bool active) {
  (void)runtime->desktop_remote_active.exchange(active);
  if (!active) return;
  start_once(runtime->desktop_pump_started, "desktop-pump",
             [runtime] { run_desktop_remote_pump(runtime, sleep_pause); });
  start_once(runtime->desktop_heartbeat_started, "desktop-beat",
             [runtime] { run_desktop_remote_heartbeat(runtime, base::system_wall_clock(), sleep_pause); });
  touch_desktop_remote_heartbeat();
}

void touch_desktop_remote_heartbeat(const base::WallClock& clock) {
  (void)base::atomic_write(remote::desktop_remote_heartbeat_path(), std::to_string(base::unix_secs_at(clock())));
}

void run_desktop_remote_heartbeat(std::shared_ptr<session::RemoteRuntime> runtime, const base::WallClock& clock,
                                  const DesktopPause& pause) {
  for (;;) {
    if (runtime->desktop_remote_active.load()) {
      touch_desktop_remote_heartbeat(clock);
      if (!pause(kDesktopHeartbeatEvery)) return;
    } else if (!pause(kDesktopHeartbeatIdlePause)) {
      return;
    }
  }
}

void run_desktop_remote_pump(std::shared_ptr<session::RemoteRuntime> runtime, const DesktopPause& pause) {
  for (;;) {
    if (remote_inbound_queue_size() == 0) {
      if (!pause(kDesktopPumpIdlePause)) return;
      continue;
    }
    {
      const std::lock_guard lock(runtime->desktop_pump_callback.mu);
      if (const auto& callback = runtime->desktop_pump_callback.value; callback && *callback) (*callback)();
    }
    if (!pause(kDesktopPumpBusyPause)) return;
  }
}

}  // namespace zelt::remote_http
