// The enumerations of task definitions: what a task does with runs it missed while the server
// was down, its priority among waiting runs, and the channels its notifications go to.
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

}  // namespace zelt::tasks
