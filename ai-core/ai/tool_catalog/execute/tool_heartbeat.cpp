#include "ai/tool_catalog/execute/tool_heartbeat.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/thread_name.hpp"
#include "log/log.hpp"

namespace zelt::tools {

std::string heartbeat_elapsed_text(std::uint64_t seconds) {
  if (seconds > 59) return fmt::format("{} 分 {} 秒", seconds / 60, seconds % 60);
  return fmt::format("{} 秒", seconds);
}

void tool_heartbeat_thread(ToolHeartbeat beat) {
  using std::chrono::duration_cast;
  using std::chrono::seconds;
  const auto start = beat.now();
  const auto step = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(duration_cast<seconds>(beat.interval).count()));
  std::uint64_t ticks = 0;
  for (;;) {
    if (beat.sleep) {
      beat.sleep(beat.interval);
    } else {
      std::this_thread::sleep_for(beat.interval);
    }
    if (beat.done && beat.done->load()) return;
    if (beat.now() - start > beat.limit) {
      const auto message = fmt::format("工具 `{}` 已执行超过 {}s —— 停止报心跳，交给回合看门狗判定", beat.label,
                                       duration_cast<seconds>(beat.limit).count());
      if (beat.warn) {
        beat.warn(message);
      } else {
        log::write_log_line(log::Level::Warn, "ai.tool", message);
      }
      return;
    }
    ++ticks;
    if (beat.progress && *beat.progress)
      (*beat.progress)(fmt::format("⏳ {} 仍在执行（已 {}）…", beat.label, heartbeat_elapsed_text(ticks * step)));
  }
}

std::shared_ptr<std::atomic<bool>> start_tool_heartbeat(std::shared_ptr<const ToolProgress> progress,
                                                        std::string label) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  if (!progress || !*progress) return done;
  ToolHeartbeat beat;
  beat.label = std::move(label);
  beat.done = done;
  beat.progress = std::move(progress);
  try {
    std::thread([beat = std::move(beat)]() mutable {
      base::name_this_thread("tool-heartbeat");
      tool_heartbeat_thread(std::move(beat));
    }).detach();
  } catch (const std::system_error&) {
    // Not started: the batch runs without its notices.
  }
  return done;
}

}  // namespace zelt::tools
