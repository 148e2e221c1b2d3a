// One attempt of a scheduled run: the prompt, the agent, the workspace of a write task, the
// task's own session (or the resumed conversation of an interrupted run), the drive of its turns
// and, after it, the outcome with its audit line and the merge of the workspace. Runs on the
// attempt thread, which owns copies of everything it uses, so an attempt that outlives its time
// limit touches nothing of its caller's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ai/config/ai_config.hpp"
#include "ai/scheduled_task/task_run_outcome.hpp"
#include "ai/tasks/ai_task.hpp"
#include "ai/tasks/task_scheduler.hpp"
#include "base/cancel_flag.hpp"

namespace zelt::scheduled_task {

// What a run is started with (the scheduler's start request, its configuration and context).
struct TaskRunInputs {
  tasks::AiTask task;
  config::AiConfig config;
  std::optional<tasks::TaskRunContext> context;
  std::uint32_t depth = 0;
  std::string trigger;
  std::vector<tasks::UpstreamTaskOutput> upstream;
};

// "scheduled-{task id}": the name of the run's session and of its worktree.
std::string scheduled_session_name(std::string_view task_id);

// Runs one attempt under `stop` (raised: the drive ends before its next turn or call). Never
// fails: every failure is an outcome; `attempt` is 1 (the attempt loop sets the real number).
TaskRunOutcome run_task_attempt(const TaskRunInputs& inputs, const base::CancelFlag& stop);

}  // namespace zelt::scheduled_task
