#include "agent/server/desktop_host_heartbeat.hpp"

#include <string>

#include "ai/remote/bots/bot_start.hpp"
#include "base/atomic_write.hpp"

namespace zelt::server {

void touch_desktop_remote_heartbeat(const base::WallClock& clock) {
  (void)base::atomic_write(remote::desktop_remote_heartbeat_path(), std::to_string(base::unix_secs_at(clock())));
}

void desktop_host_heartbeat_loop(const std::atomic<bool>& desktop_host, std::stop_token stop,
                                 const base::WallClock& clock, const HeartbeatPause& pause) {
  while (!stop.stop_requested()) {
    if (desktop_host.load()) {
      touch_desktop_remote_heartbeat(clock);
      pause(std::chrono::seconds(5), stop);
    } else {
      pause(std::chrono::seconds(2), stop);
    }
  }
}

}  // namespace zelt::server
