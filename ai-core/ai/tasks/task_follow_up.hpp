// Follow-up runs: when a run ends, the tasks of the finished task's `on_success` list (after a
// success) or `on_failure` list (after a failure) run next, at one more chain depth, with the
// outputs of their upstream tasks. A follow-up that lists upstream tasks in `depends_on` starts
// only once all of them have succeeded (the join, kept in `DagJoinState` across restarts).
// Scheduler thread only: it owns the join state and the running sets passed in.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tasks/ai_task.hpp"
#include "ai/tasks/dag_join_state.hpp"
#include "ai/tasks/upstream_output.hpp"

namespace zelt::tasks {

// The deepest chain depth a follow-up run gets; a run at this depth plans no follow-ups.
inline constexpr std::uint32_t kMaxChainDepth = 16;

// One follow-up to start now.
struct FollowUpRun {
  AiTask task;                                // a copy of the follow-up task
  std::uint32_t depth = 0;                    // the finished run's depth plus 1
  std::vector<UpstreamTaskOutput> upstream;  // the newest results of its upstream tasks
};

// Plans the follow-up `target_id` of the finished run of `finished_id` and appends at most one
// run to `out`. A success counts toward the target's join when the target depends on the
// finished task; the target then waits until every `depends_on` id has succeeded. Disabled,
// paused and running targets (in `running` or `running_snapshot`) are not started. The join
// state is saved whenever it changed and whenever the target starts.
void plan_follow_up_run(DagJoinState& join, const std::vector<AiTask>& tasks, std::string_view target_id,
                        std::string_view finished_id, bool success, std::uint32_t finished_depth,
                        const std::set<std::string, std::less<>>& running,
                        const std::set<std::string, std::less<>>& running_snapshot, std::vector<FollowUpRun>& out);

// Drops the join entries of tasks no longer in `tasks` or without `depends_on`, and the ids no
// longer in a task's `depends_on`. Whether anything changed (the caller then saves).
bool prune_dag_join_state(DagJoinState& join, const std::vector<AiTask>& tasks);

// The follow-ups of a finished run in list order, through plan_follow_up_run; returns their ids
// (nothing for an unknown finished task), then records the `task_completed` event of the finished
// task with its success (notify_task_event), whatever was planned.
std::vector<std::string> queue_follow_up_tasks(DagJoinState& join, const std::vector<AiTask>& tasks,
                                               std::string_view finished_id, bool success,
                                               std::uint32_t finished_depth,
                                               const std::set<std::string, std::less<>>& running,
                                               const std::set<std::string, std::less<>>& running_snapshot,
                                               std::vector<FollowUpRun>& out);

}  // namespace zelt::tasks
