// The text forms of task triggers: the one-line form that labels a run an event started and the
// lines that tell a person how a task's triggers fire (the webhook's address and secret header,
// the health check's address and thresholds, the watch's probe and interval).
#pragma once

#include <string>
#include <vector>

#include "ai/tasks/task_schedule.hpp"

namespace zelt::tasks {

// The one-line form of a trigger, as stored run labels and event keys carry it: the variant's
// name alone when it has no members (GitCommit), else the name and " { ", every member in
// declaration order as "name: value" joined by ", ", and " }". Texts are quoted with \" \\ \0
// \n \r \t and \u{hex} escapes (base::append_debug_quoted), optional values are None or
// Some(value), numbers decimal, booleans true or false, channels by display name (StatusBar).
// The watch definition is printed under the member name the watch record gives it. Pure; any thread.
std::string task_trigger_text(const TaskTrigger& trigger);

// One block per webhook, health-check and watch trigger, in list order, each starting with a line
// feed; nothing for the other kinds. The webhook secret is written in full: the text is for the
// reply that hands it to the user once.
std::string describe_task_triggers(const std::vector<TaskTrigger>& triggers);

}  // namespace zelt::tasks
