// The scheduler thread of a serving process ("zelt-agent-tasks"): every 15 seconds, or at once
// when woken, it reads the configuration, loads the task store and polls (tasks/task_scheduler.hpp);
// the process that holds the scheduler lock then runs the vault's aging and the dreaming tick.
// A cycle that throws is abandoned with a fresh runner (its scheduler lock released), so one
// fault never stops the scheduling for the rest of the process's life.
#pragma once

#include <functional>

#include "ai/tasks/task_scheduler.hpp"

namespace zelt::config {
struct AiConfig;
}

namespace zelt::server {

// What the runs of one cycle share: the configured project root, the authorised roots, the tool
// categories "project", "shell" and "extension", whether the root holds an instruction file, then
// completed from the IDE's saved state (apply_ide_snapshot).
tasks::TaskRunContext build_task_run_context(const config::AiConfig& config);

// The context with the IDE's saved state: its project root (when not blank) takes the configured
// one's place, its open project roots and that root join the authorised roots, and its report of
// an instruction file counts. Unchanged without a saved state.
tasks::TaskRunContext apply_ide_snapshot(tasks::TaskRunContext context);

// The memory's dreaming pass, given the cycle's configuration; run by the scheduling process after
// each poll. None installed: nothing happens.
void install_dreaming_tick(std::function<void(const config::AiConfig& config)> tick);

// One cycle without its wait: configuration, store, context, poll, the scheduler-active flag and
// the scheduling process's ticks. Scheduler thread (and tests).
void run_task_scheduler_cycle(tasks::SchedulerRunner& runner);

// One cycle under the supervisor: a cycle that throws logs its ERROR, and `runner` is replaced by
// a fresh one (the old one's scheduler lock released) with the scheduler-active flag false.
void run_supervised_scheduler_cycle(tasks::SchedulerRunner& runner);

// The thread body: supervised cycles with one runner, 15 s apart unless woken, for the life of
// the process.
[[noreturn]] void run_task_scheduler();

// Starts the thread "zelt-agent-tasks" once per process and does not join it; later calls do
// nothing. A thread that cannot start is logged at ERROR and the server goes on without a scheduler.
void spawn_scheduled_task_thread();

}  // namespace zelt::server
