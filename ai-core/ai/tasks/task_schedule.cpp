#include "ai/tasks/task_schedule.hpp"

#include <nlohmann/json.hpp>

// The readers and writers of the records of task_schedule.hpp, compiled once here for every file
// that reads or writes them.

namespace zelt::tasks {

ZELT_RECORD_CODEC_DEFINE(TaskSchedule)
ZELT_RECORD_CODEC_DEFINE(TaskTrigger)

}  // namespace zelt::tasks
