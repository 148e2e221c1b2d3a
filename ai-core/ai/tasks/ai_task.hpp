// A stored task: a prompt (or workflow) that an agent runs on a schedule or on triggers, with its
// run limits, tool policy, notifications, task chain, budget and latest results. The task store
// file and a run record's task snapshot hold it in this form.
//
// Only `id`, `name`, `agent_id`, `prompt`, `interval_minutes` and `enabled` are required in an
// object; the array form needs `last_run_at` too (null allowed), and its length error counts by
// field position. `resources` is left out when empty and `budget` when it sets no limit; every
// other key is written, absent optionals as null. The reader changes and checks no value: ids that
// become folders are checked where the path is made, and `interval_minutes` is brought in step
// with the schedule by the store's load (normalize_interval_minutes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tasks/notification_policy.hpp"
#include "ai/tasks/task_budget.hpp"
#include "ai/tasks/task_enums.hpp"
#include "ai/tasks/task_result.hpp"
#include "ai/tasks/task_run_policy.hpp"
#include "ai/tasks/task_schedule.hpp"
#include "base/record/record.hpp"

namespace zelt::tasks {

struct AiTask {
  std::string id;  // a version-4 UUID given at creation
  std::string name;
  std::string agent_id;
  std::string prompt;
  std::uint32_t interval_minutes = 0;  // the older interval field, kept beside `schedule`
  TaskSchedule schedule = task_schedule::Interval{60};
  std::optional<std::int64_t> last_run_at;  // the `completed_at` of the latest result
  std::optional<std::int64_t> next_run_at;
  bool enabled = false;
  std::vector<TaskResult> recent_results;  // newest first
  bool run_on_create = false;
  CatchUpPolicy catch_up = CatchUpPolicy::Skip;
  std::vector<NotifyChannel> notify;
  std::optional<std::string> notify_target;  // a chat id, channel id or mail address
  NotificationPolicy notify_policy;
  std::vector<TaskTrigger> triggers;
  std::uint32_t max_retries = 2;
  std::uint32_t timeout_secs = 900;
  TaskRunPolicy run_policy = default_task_run_policy();
  std::vector<std::string> on_success;  // tasks started after a successful run
  std::vector<std::string> on_failure;  // tasks started after a failed run
  std::vector<std::string> depends_on;  // tasks whose successful runs this one waits for
  bool inject_upstream_output = false;
  std::optional<std::string> workflow_id;  // a workflow run in place of the prompt
  std::optional<std::string> automation_source;
  bool paused = false;
  TaskPriority priority = TaskPriority::Normal;
  bool preemptible = true;
  std::uint32_t max_runtime_secs = 0;  // 0: `timeout_secs` applies
  std::vector<std::string> resources;  // resource keys such as "provider:…", "mcp:…"
  TaskBudget budget;
  bool operator==(const AiTask&) const = default;
};

constexpr auto record_fields(record::of<AiTask>) {
  using T = AiTask;
  constexpr auto defaulted = [](auto key, auto member) { return record::field(key, member, record::default_value); };
  return record::describe<T>(
      "AiTask", record::field("id", &T::id), record::field("name", &T::name),
      record::field("agent_id", &T::agent_id), record::field("prompt", &T::prompt),
      record::field("interval_minutes", &T::interval_minutes), defaulted("schedule", &T::schedule),
      record::field("last_run_at", &T::last_run_at), defaulted("next_run_at", &T::next_run_at),
      record::field("enabled", &T::enabled), defaulted("recent_results", &T::recent_results),
      defaulted("run_on_create", &T::run_on_create), defaulted("catch_up", &T::catch_up),
      defaulted("notify", &T::notify), defaulted("notify_target", &T::notify_target),
      defaulted("notify_policy", &T::notify_policy), defaulted("triggers", &T::triggers),
      defaulted("max_retries", &T::max_retries), defaulted("timeout_secs", &T::timeout_secs),
      defaulted("run_policy", &T::run_policy), defaulted("on_success", &T::on_success),
      defaulted("on_failure", &T::on_failure), defaulted("depends_on", &T::depends_on),
      defaulted("inject_upstream_output", &T::inject_upstream_output), defaulted("workflow_id", &T::workflow_id),
      defaulted("automation_source", &T::automation_source), defaulted("paused", &T::paused),
      defaulted("priority", &T::priority), defaulted("preemptible", &T::preemptible),
      defaulted("max_runtime_secs", &T::max_runtime_secs),
      record::field("resources", &T::resources, record::default_value, record::skip_if_empty),
      record::field("budget", &T::budget, record::default_value,
                    record::skip_if([](const TaskBudget& b) { return budget_without_limits(b); })));
}
ZELT_RECORD_CODEC_DECLARE(AiTask);

// Brings the older `interval_minutes` in step with the schedule, as the task store does on load:
// for an interval schedule a non-zero `interval_minutes` replaces the schedule's minutes, 0 takes
// the schedule's minutes over, and it becomes 1 when both are 0 (the schedule's 0 stays, read as
// one minute); for every other schedule kind
// `interval_minutes` becomes 0. Whether anything changed.
bool normalize_interval_minutes(AiTask& task);

// What a set webhook secret is shown and copied as.
inline constexpr std::string_view kMaskedTaskSecret = "***";

// The task with the `secret` of every webhook trigger kMaskedTaskSecret when not empty: the form
// every copy outside the task store has (the overviews, a run's task snapshot), so that the store
// keeps the one clear copy the trigger check needs.
AiTask masked_task(AiTask task);

}  // namespace zelt::tasks
