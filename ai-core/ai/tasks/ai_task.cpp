#include "ai/tasks/ai_task.hpp"

namespace zelt::tasks {

bool normalize_interval_minutes(AiTask& task) {
  auto* interval = std::get_if<task_schedule::Interval>(&task.schedule);
  std::uint32_t minutes = 0;
  if (interval != nullptr) {
    minutes = task.interval_minutes != 0 ? task.interval_minutes : interval->minutes != 0 ? interval->minutes : 1;
  }
  const bool changed = task.interval_minutes != minutes || (interval != nullptr && interval->minutes != minutes);
  task.interval_minutes = minutes;
  if (interval != nullptr) interval->minutes = minutes;
  return changed;
}

}  // namespace zelt::tasks
