// The heartbeat of a tool batch: while the calls of a batch run, a thread of its own ("tool-
// heartbeat") tells the session every interval that they are still running, and after the limit
// it stops with a warning and leaves the long call to the turn's watchdog. The batch executor sets
// the done flag when its calls have ended; the thread notices it after its next sleep and ends
// silently. It is not joined.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zelt::tools {

// The session's progress callback: one progress line.
using ToolProgress = std::function<void(std::string_view line)>;

inline constexpr std::chrono::seconds kToolHeartbeatInterval{20};
inline constexpr std::chrono::seconds kToolHeartbeatLimit{300};

struct ToolHeartbeat {
  std::string label;
  std::chrono::steady_clock::duration interval = kToolHeartbeatInterval;
  std::chrono::steady_clock::duration limit = kToolHeartbeatLimit;
  std::shared_ptr<std::atomic<bool>> done;
  std::shared_ptr<const ToolProgress> progress;
  // The clock and the sleep, replaceable so that a test runs the beat without waiting.
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<void(std::chrono::steady_clock::duration)> sleep;
  // Where the warning goes; the log ("ai.tool", WARN) when empty.
  std::function<void(std::string_view)> warn;
};

// "{} 秒" up to 59 seconds, else "{} 分 {} 秒".
std::string heartbeat_elapsed_text(std::uint64_t seconds);

// The thread body: after each sleep, ends silently when done; past the limit writes
// "工具 `{}` 已执行超过 {}s —— 停止报心跳，交给回合看门狗判定" and ends; otherwise sends
// "⏳ {} 仍在执行（已 {}）…" with the tick count times the interval's whole seconds (at least 1).
void tool_heartbeat_thread(ToolHeartbeat beat);

// The done flag; without a progress callback nothing is started. A thread that cannot be started
// is passed over.
std::shared_ptr<std::atomic<bool>> start_tool_heartbeat(std::shared_ptr<const ToolProgress> progress,
                                                        std::string label);

}  // namespace zelt::tools
