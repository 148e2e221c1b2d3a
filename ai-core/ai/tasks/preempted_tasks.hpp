// The tasks whose runs gave way to interactive turns: a process-wide set of task ids, never
// stored, so that a run cancelled for a person's turn runs again once the turns are over.
// Any thread.
#pragma once

#include <string_view>

namespace zelt::tasks {

// Adds `task_id`; whether it was not in the set yet.
bool note_preempted_task(std::string_view task_id);

// Removes `task_id` once its run has been recorded: false, and the id kept, while an interactive
// turn runs (the pass after the turns reschedules it); otherwise whether it was in the set.
bool forget_preempted_task(std::string_view task_id);

}  // namespace zelt::tasks
