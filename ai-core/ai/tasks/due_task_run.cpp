#include "ai/tasks/due_task_run.hpp"

#include <utility>

namespace zelt::tasks {

void tag_chain_runs(std::vector<FollowUpRun>&& follow_ups, std::vector<DueTaskRun>& out) {
  std::vector<FollowUpRun> taken = std::move(follow_ups);
  follow_ups.clear();
  follow_ups.shrink_to_fit();
  out.reserve(out.size() + taken.size());
  for (FollowUpRun& run : taken)
    out.push_back(DueTaskRun{std::move(run.task), run.depth, kChainTrigger, std::move(run.upstream)});
}

}  // namespace zelt::tasks
