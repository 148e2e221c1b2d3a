// The tasks whose runs gave way to interactive turns: a process-wide set of task ids, never
// stored, so that a run cancelled for a person's turn runs again once the turns are over. The
// set's lock is held only around the set itself: never while the task store is loaded or saved,
// nor together with the running-run registry's mutex. Any thread.
#pragma once

#include <string_view>

namespace zelt::tasks {

// Adds `task_id`; whether it was not in the set yet.
bool note_preempted_task(std::string_view task_id);

// Removes `task_id` once its run has been recorded: false, and the id kept, while an interactive
// turn runs (the pass after the turns reschedules it); otherwise whether it was in the set, so
// that the recording keeps the task due.
bool forget_preempted_task(std::string_view task_id);

// At the start of the first interactive turn: every running run that is low priority and
// pre-emptible enters the set and, when it was not there yet, is logged and told to stop at its
// next safe point (nothing waits for it).
void preempt_background_tasks();

// Whether any task waits in the set for the pass after the turns.
bool any_preempted_tasks();

// After the last interactive turn: under one hold of the task-store lock, every task of the set
// that no longer runs is made due now when it still exists, is enabled and is not paused; it
// leaves the set, except that one whose stopped run is still to be recorded keeps its mark until
// then (the recording would otherwise move its next run to the schedule's time). A task still
// running stays for the next pass; a gone, disabled or paused one leaves without rescheduling.
// Saves and wakes the scheduler when a task was made due.
void resume_preempted_tasks();

// Starts resume_preempted_tasks on a new thread, so the turn that ended does not wait. A thread
// that cannot start logs WARN and leaves the set as it is (the next last turn tries again).
void start_resume_preempted_tasks();

}  // namespace zelt::tasks
