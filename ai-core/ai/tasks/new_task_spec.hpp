// The definition of a task as a client sends it (`NewTaskSpec`: a stored task without the members
// that creation fills), and the body of every action posted to the tasks route
// (`TasksPostBody`), which carries such a definition in `task` when a task is created or changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ai/tasks/notification_policy.hpp"
#include "ai/tasks/task_budget.hpp"
#include "ai/tasks/task_enums.hpp"
#include "ai/tasks/task_keys.hpp"
#include "ai/tasks/task_run_policy.hpp"
#include "ai/tasks/task_schedule.hpp"
#include <nlohmann/json_fwd.hpp>

#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::tasks {

struct NewTaskSpec {
  std::string name;
  std::string agent_id;
  std::string prompt;
  std::uint32_t interval_minutes = 0;  // required beside `schedule`, which carries the timing
  TaskSchedule schedule;
  bool run_on_create = false;
  CatchUpPolicy catch_up = CatchUpPolicy::Skip;
  std::vector<NotifyChannel> notify;
  std::optional<std::string> notify_target;  // the array form must give it, null or not
  NotificationPolicy notify_policy;
  std::vector<TaskTrigger> triggers;
  std::uint32_t max_retries = 0;
  std::uint32_t timeout_secs = 0;
  TaskRunPolicy run_policy = default_task_run_policy();  // missing: high-risk calls queued
  std::vector<std::string> on_success;  // tasks run after a successful run
  std::vector<std::string> on_failure;  // tasks run after a failed run
  std::vector<std::string> depends_on;
  bool inject_upstream_output = false;
  std::optional<std::string> workflow_id;
  std::optional<std::string> automation_source;
  TaskPriority priority = TaskPriority::Normal;
  bool preemptible = true;
  std::uint32_t max_runtime_secs = 0;  // 0: no limit of its own
  std::vector<std::string> resources;
  TaskBudget budget;
  bool operator==(const NewTaskSpec&) const = default;
};
constexpr auto record_fields(record::of<NewTaskSpec>) {
  using S = NewTaskSpec;
  constexpr auto defaulted = [](auto key, auto member) { return record::field(key, member, record::default_value); };
  return record::describe<S>(
      "NewTaskSpec", record::field("name", &S::name), record::field("agent_id", &S::agent_id),
      record::field("prompt", &S::prompt), record::field("interval_minutes", &S::interval_minutes),
      record::field("schedule", &S::schedule), record::field("run_on_create", &S::run_on_create),
      record::field("catch_up", &S::catch_up), record::field("notify", &S::notify),
      record::field("notify_target", &S::notify_target), defaulted("notify_policy", &S::notify_policy),
      record::field("triggers", &S::triggers), record::field("max_retries", &S::max_retries),
      record::field("timeout_secs", &S::timeout_secs), defaulted("run_policy", &S::run_policy),
      defaulted("on_success", &S::on_success), defaulted("on_failure", &S::on_failure),
      defaulted("depends_on", &S::depends_on), defaulted("inject_upstream_output", &S::inject_upstream_output),
      defaulted("workflow_id", &S::workflow_id), defaulted("automation_source", &S::automation_source),
      defaulted("priority", &S::priority), defaulted("preemptible", &S::preemptible),
      defaulted("max_runtime_secs", &S::max_runtime_secs), defaulted("resources", &S::resources),
      record::field("budget", &S::budget, record::default_value,
                    record::skip_if([](const TaskBudget& b) { return budget_without_limits(b); })));
}
ZELT_RECORD_CODEC_DECLARE(NewTaskSpec);
static_assert(same_keys(record::declared_keys<NewTaskSpec>(), kNewTaskSpecKeys));

// An object is read by key, an array by position; any other value is refused with
// "invalid type: …, expected struct NewTaskSpec".
Result<NewTaskSpec> new_task_spec_from_value(const nlohmann::json& value);

// One action of the tasks route: `action` names it (free text here; the action table checks it)
// and the action reads the other members it needs.
struct TasksPostBody {
  std::string action;
  std::optional<std::string> id;
  std::optional<NewTaskSpec> task;
  std::optional<std::size_t> limit;
  std::optional<bool> enabled;
  std::optional<std::size_t> offset;
  std::optional<std::string> task_id;
  std::optional<bool> success;
  std::optional<std::string> status;
  std::optional<std::string> run_id;
  std::optional<bool> allow_write;
  bool operator==(const TasksPostBody&) const = default;
};
constexpr auto record_fields(record::of<TasksPostBody>) {
  using B = TasksPostBody;
  return record::describe<B>(
      "TasksPostBody", record::defaults, record::field("action", &B::action, record::required),
      record::field("id", &B::id), record::field("task", &B::task),
      record::field("limit", &B::limit, record::usize), record::field("enabled", &B::enabled),
      record::field("offset", &B::offset, record::usize), record::field("task_id", &B::task_id),
      record::field("success", &B::success), record::field("status", &B::status),
      record::field("run_id", &B::run_id), record::field("allow_write", &B::allow_write));
}
ZELT_RECORD_CODEC_DECLARE(TasksPostBody);

}  // namespace zelt::tasks
