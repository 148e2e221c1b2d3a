// The checks of a task's schedule: an interval too short, times out of range, a cron expression
// that does not parse, a once in the past, a time zone that is not known. Drafts list them as
// issues; a task created or changed through any road is refused on the first error among them, so
// a schedule is never stored only to be changed silently or to run at a time nobody chose. Pure
// functions of the schedule and the clock; any thread.
#pragma once

#include <string_view>
#include <vector>

#include "ai/tasks/automation/automation_draft.hpp"
#include "ai/tasks/task_schedule.hpp"
#include "base/error.hpp"

namespace zelt::tasks {

// Whether `cron`, normalised (five fields get a seconds field "0"), parses as a cron expression.
bool cron_is_valid(std::string_view cron);

// Appends the issues of `schedule`, naming `field` (too short an interval, times out of range, an
// invalid cron, a past once, a bad time zone).
void validate_task_schedule(const TaskSchedule& schedule, std::string_view field, std::vector<ValidationIssue>& issues);

// The first error issue of `schedule` under the field name "schedule", or none (warnings pass).
std::optional<ValidationIssue> schedule_error(const TaskSchedule& schedule);

// The error of a schedule refused on create or change: "schedule: {message}".
std::string schedule_error_text(const ValidationIssue& issue);

}  // namespace zelt::tasks
