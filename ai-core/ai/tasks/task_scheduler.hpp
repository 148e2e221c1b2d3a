// The scheduler's poll: one process at a time (the holder of `ai/tasks.scheduler.lock`) takes in
// the results of finished runs, starts their follow-ups, and starts the tasks that are due by
// their schedule or matched by a trigger event, in start order and as many as the governor
// allows. The poll's state lives in a `SchedulerRunner` owned by the scheduler thread; runs send
// their `TaskRunCompletion` back on the runner's channel.
//
// Runs start through one installed body (`install_task_run_starter`), each on a thread of its own
// named "task-{id}"; while none is installed a start is refused as a thread that cannot start.
//
// Thread-safety: the runner and the poll belong to the scheduler thread; the install functions
// are called at program start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tasks/ai_task.hpp"
#include "ai/tasks/ai_task_store.hpp"
#include "ai/tasks/dag_join_state.hpp"
#include "ai/tasks/due_task_run.hpp"
#include "ai/tasks/task_result.hpp"
#include "ai/tasks/upstream_output.hpp"
#include "base/channel.hpp"
#include "base/file_lock.hpp"

namespace zelt::config {
struct AiConfig;
}

namespace zelt::tasks {

// What every run of one scheduler cycle gets besides its task: the workspace it may work in.
struct TaskRunContext {
  std::optional<std::string> project_root;              // the configured one, as text
  std::vector<std::filesystem::path> authorized_roots;  // without repeats
  std::vector<std::string> tool_categories;             // "project", "shell", "extension"
  bool has_instruction_file = false;                    // AGENTS.md, CLAUDE.md or AGENT.md in the root
  bool operator==(const TaskRunContext&) const = default;
};

// What a run sends when it ends.
struct TaskRunCompletion {
  std::string task_id;
  TaskResult result;
  std::uint32_t depth = 0;
  std::optional<std::string> note;  // logged by the scheduler cycle
};

using TaskCompletionChannel = base::Channel<TaskRunCompletion>;

// The body of a run thread: runs `request` with its own copies of the configuration and the
// context, sends exactly one completion and then wakes the scheduler. Runs on the thread
// "task-{id}" with the background mark held.
using TaskRunStarter = std::function<void(DueTaskRun request, config::AiConfig config, TaskRunContext context,
                                          std::shared_ptr<TaskCompletionChannel> completions)>;
// Installs the run body; program start.
void install_task_run_starter(TaskRunStarter starter);

// Creates or updates the tasks of scheduled workflows (it acts at most once a minute); called at
// every poll of the scheduling process. None installed: nothing happens.
void install_workflow_schedule_sync(std::function<void(AiTaskStore& store)> sync);

// Replaces how the pending tool confirmations of a finished task are removed (how many went);
// called while the scheduler holds the store lock. None installed: the confirmation queue's own
// removal of that task's entries.
void install_pending_confirm_cleanup(std::function<std::size_t(std::string_view task_id)> cleanup);

// Unix seconds now; injectable for tests.
using SchedulerClock = std::function<std::int64_t()>;

struct SchedulerRunner {
  std::optional<base::FileLock> scheduler_lock;  // kept from the first poll that takes it
  std::set<std::string, std::less<>> running;    // started here, completion not taken yet
  std::shared_ptr<TaskCompletionChannel> completions = std::make_shared<TaskCompletionChannel>();
  DagJoinState join;
  bool catch_up_done = false;
  bool skip_logged = false;
  SchedulerClock now;
};

// A runner without the lock, with the stored join state; `now` defaults to the system clock.
SchedulerRunner new_scheduler_runner(SchedulerClock now = {});

// One poll of `store` (loaded by the caller, saved here where the poll changed it). Without the
// scheduler lock (held by another process: INFO once per runner; an error: WARN) it does
// nothing. Gives the note of the last completion that carried one.
std::optional<std::string> poll_task_scheduler(SchedulerRunner& runner, AiTaskStore& store,
                                               const config::AiConfig& config, const TaskRunContext& context);

// How many scheduled runs may run at once now: `task.scheduled_max_parallel` (0 as 1, above 8 as
// 8) through the governor's background parallelism, less the reserved slots (at most 8) while an
// interactive turn runs, never below 1. Any thread.
std::uint32_t background_parallel_limit(const config::AiConfig& config);

// Starts runs from the front of `requests` while capacity lasts (background_parallel_limit);
// the rest are dropped.
// Each run gets its own copy of the configuration and of `context`.
void start_task_runs(SchedulerRunner& runner, std::vector<DueTaskRun> requests, const config::AiConfig& config,
                     const TaskRunContext& context);

// The schedule rule: an enabled, unpaused task whose next run has come (once tasks only then);
// without a next run, an interval past the last run, or `run_on_create` when it never ran.
bool is_task_due(const AiTask& task, std::int64_t now);

// The catch-up of missed runs (more than 30 seconds overdue) of enabled, unpaused tasks: under
// run_once the task becomes due now (its id is listed); under skip it moves to its next time after
// now, and a once task is disabled. Changed tasks are saved by id into the file's tasks.
std::vector<std::string> catch_up_missed_runs(AiTaskStore& store, std::int64_t now);

}  // namespace zelt::tasks
