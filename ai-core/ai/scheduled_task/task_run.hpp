// A scheduled run end to end: the run record, the budget gate, the registration among the
// running runs, the attempts (each on a worker thread "task-{id}" with a time limit, a grace period
// after it, cancellation and back-off between attempts), and the usage and record bookkeeping at
// the end; and the run thread that the scheduler starts for it, which reports the result back and
// wakes the scheduler. A run never fails towards its caller: every failure is an outcome.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "ai/scheduled_task/task_attempt.hpp"
#include "ai/scheduled_task/task_run_outcome.hpp"
#include "base/cancel_flag.hpp"
#include "base/channel.hpp"

namespace zelt::scheduled_task {

inline constexpr std::chrono::seconds kMinAttemptLimit{30};
inline constexpr std::chrono::seconds kAttemptGrace{10};
inline constexpr std::chrono::milliseconds kGracePoll{20};

// How many attempts a task gets (its `max_retries`, 0 as 1) and the time limit of each
// (`max_runtime_secs` when set, else `timeout_secs`, at least 30 s).
std::uint32_t attempt_count(const tasks::AiTask& task);
std::chrono::seconds attempt_time_limit(const tasks::AiTask& task);
// The wait before attempt `attempt` + 1: 2^min(attempt, 4) seconds.
std::chrono::seconds retry_back_off(std::uint32_t attempt);

// After an attempt: a success clears the task's checkpoint and idempotency journal; anything else
// marks the checkpoint interrupted with the error ("interrupted" without one) and the output.
void record_attempt_checkpoint(std::string_view task_id, const TaskRunOutcome& outcome);

using AttemptBody = std::function<TaskRunOutcome(const TaskRunInputs& inputs, const base::CancelFlag& stop)>;
using OutcomeChannel = base::Channel<TaskRunOutcome>;

// What a worker thread is handed: its own copies of the run's inputs, the attempt's stop flag,
// the sending end of the outcome channel and the body to run (run_task_attempt when empty).
struct TaskWorker {
  TaskRunInputs inputs;
  base::CancelFlag stop;
  std::shared_ptr<OutcomeChannel> outcomes;
  AttemptBody body;
};

// The body of a worker thread: the background mark held while it runs the attempt, a throwing
// attempt turned into the panic outcome (ERROR "任务 `{id}` 执行线程 panic: {text}", ai.tasks),
// the outcome sent (dropped when nobody waits any more).
void run_task_worker(TaskWorker worker);

// Runs `body` and logs anything it throws at ERROR under the target `panic`
// ("后台线程 `{name}` panic（已捕获，调用方不应永久等待）: {text}"); the thread then ends normally.
void run_thread_guarded(std::string_view thread_name, const std::function<void()>& body);

// A worker thread named `name` whose entry is the guard around run_task_worker; `ended` is raised
// as the thread's last act. The operating system's error when it cannot start.
std::expected<std::thread, std::string> spawn_task_worker(std::string name, TaskWorker worker,
                                                          std::shared_ptr<std::atomic<bool>> ended);

// The waits of the attempt loop, injectable for tests; empty members take the real ones.
struct RunWaits {
  AttemptBody attempt;
  // Waits at most `limit` for the attempt's outcome.
  std::function<std::optional<TaskRunOutcome>(OutcomeChannel& outcomes, std::chrono::seconds limit)> wait_outcome;
  // Waits until `ended` holds or the grace period has passed (polled every 20 ms): whether it ended.
  std::function<bool(const std::function<bool()>& ended)> wait_end;
  std::function<void(std::chrono::seconds)> sleep;
  std::function<std::chrono::steady_clock::time_point()> now;
};

// The run (see above) of `inputs`; `cancel` is an outside cancel flag checked like the registry's.
TaskRunOutcome run_task_with_retries(const TaskRunInputs& inputs, const base::CancelFlag& cancel = {},
                                     const RunWaits& waits = {});

// The run thread's body, the scheduler's run starter: runs the request, turns a throwing run into
// the panic outcome, sends exactly one completion (dropped when the scheduler is gone) and wakes
// the scheduler.
void run_task_thread(tasks::DueTaskRun request, config::AiConfig config, tasks::TaskRunContext context,
                     std::shared_ptr<tasks::TaskCompletionChannel> completions);

}  // namespace zelt::scheduled_task
