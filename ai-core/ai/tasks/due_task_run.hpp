// A run the scheduler hands to its starter: the task, the word that says what started it, the
// outputs of its upstream tasks and its chain depth. Follow-up runs become due runs here, tagged
// "chain", before the scheduler starts them with the other due runs. Scheduler thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ai/tasks/ai_task.hpp"
#include "ai/tasks/task_follow_up.hpp"
#include "ai/tasks/upstream_output.hpp"

namespace zelt::tasks {

// One run to start.
struct DueTaskRun {
  AiTask task;                // a copy of the stored task
  std::uint32_t depth = 0;    // chain depth: 0 for runs due by schedule or started by an event
  std::string trigger;        // "schedule", "chain" or an event key
  std::vector<UpstreamTaskOutput> upstream;
};

// The trigger word of a follow-up run.
inline constexpr const char* kChainTrigger = "chain";

// Appends one due run per follow-up to the end of `out`, in the order of `follow_ups`, with the
// follow-up's task, depth and upstream list moved over unchanged and the trigger "chain".
// `follow_ups` is taken over: it is empty afterwards, its storage released.
void tag_chain_runs(std::vector<FollowUpRun>&& follow_ups, std::vector<DueTaskRun>& out);

}  // namespace zelt::tasks
