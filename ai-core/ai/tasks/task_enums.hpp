// The enumerations of task definitions: what a task does with runs it missed while the server
// was down, its priority among waiting runs, the channels its notifications go to, and the state
// of one run of it.
#pragma once

#include <cstdint>

#include "base/record/enumeration.hpp"

namespace zelt::tasks {

enum class CatchUpPolicy : std::uint8_t { Skip, RunOnce };
constexpr auto record_words(record::of<CatchUpPolicy>) {
  return record::words<CatchUpPolicy>("CatchUpPolicy", "skip", "run_once");
}

enum class TaskPriority : std::uint8_t { Low, Normal, High };
constexpr auto record_words(record::of<TaskPriority>) {
  return record::words<TaskPriority>("TaskPriority", "low", "normal", "high");
}

enum class NotifyChannel : std::uint8_t { StatusBar, Log, Telegram, Discord, Email };
constexpr auto record_words(record::of<NotifyChannel>) {
  return record::words<NotifyChannel>("NotifyChannel", "status_bar", "log", "telegram", "discord", "email");
}

// The state of one run of a task, as its run record and run history keep it.
enum class RunStatus : std::uint8_t { Running, Completed, Failed, Interrupted };
constexpr auto record_words(record::of<RunStatus>) {
  return record::words<RunStatus>("RunStatus", "running", "completed", "failed", "interrupted");
}

}  // namespace zelt::tasks
