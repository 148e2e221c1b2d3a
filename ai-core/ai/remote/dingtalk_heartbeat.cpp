#include "ai/remote/dingtalk_heartbeat.hpp"

#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

#include "log/log.hpp"

namespace zelt::remote {

void dingtalk_heartbeat_beat() { log::write_log_line(log::Level::Info, "dingtalk", "钉钉 bot 心跳正常"); }

void dingtalk_heartbeat_thread() {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    dingtalk_heartbeat_beat();
  }
}

void start_dingtalk_heartbeat() {
  static std::once_flag once;
  std::call_once(once, [] {
    try {
      std::thread(dingtalk_heartbeat_thread).detach();
    } catch (const std::system_error&) {
      // Not started: the bot runs without its heartbeat lines.
    }
  });
}

}  // namespace zelt::remote
