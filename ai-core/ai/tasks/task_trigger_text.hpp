// The lines that tell a person how a task's triggers fire: the webhook's address and secret
// header, the health check's address and thresholds, the watch's probe and interval.
#pragma once

#include <string>
#include <vector>

#include "ai/tasks/task_schedule.hpp"

namespace zelt::tasks {

// One block per webhook, health-check and watch trigger, in list order, each starting with a line
// feed; nothing for the other kinds. The webhook secret is written in full: the text is for the
// reply that hands it to the user once.
std::string describe_task_triggers(const std::vector<TaskTrigger>& triggers);

}  // namespace zelt::tasks
