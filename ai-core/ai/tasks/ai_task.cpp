#include "ai/tasks/ai_task.hpp"

#include <variant>

#include <nlohmann/json.hpp>

namespace zelt::tasks {

bool normalize_interval_minutes(AiTask& task) {
  auto* interval = std::get_if<task_schedule::Interval>(&task.schedule);
  std::uint32_t minutes = 0;
  if (interval != nullptr) {
    minutes = task.interval_minutes != 0 ? task.interval_minutes : interval->minutes != 0 ? interval->minutes : 1;
  }
  // The schedule's minutes follow a set `interval_minutes`; when both are 0 the schedule keeps its
  // 0 (read as one minute) and only the older field becomes 1.
  const bool schedule_changes = interval != nullptr && task.interval_minutes != 0 && interval->minutes != minutes;
  const bool changed = task.interval_minutes != minutes || schedule_changes;
  task.interval_minutes = minutes;
  if (schedule_changes) interval->minutes = minutes;
  return changed;
}

AiTask masked_task(AiTask task) {
  for (TaskTrigger& trigger : task.triggers) {
    if (auto* hook = std::get_if<task_trigger::Webhook>(&trigger); hook != nullptr && !hook->secret.empty())
      hook->secret = std::string(kMaskedTaskSecret);
  }
  return task;
}

ZELT_RECORD_CODEC_DEFINE(AiTask)

}  // namespace zelt::tasks
