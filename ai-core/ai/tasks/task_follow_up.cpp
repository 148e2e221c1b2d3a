#include "ai/tasks/task_follow_up.hpp"

#include <algorithm>

#include "ai/tasks/task_events.hpp"
#include "ai/tasks/task_store.hpp"

namespace zelt::tasks {
namespace {

bool contains(const std::vector<std::string>& ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The newest result of each upstream task, in the order of `ids`; tasks without one are left out.
std::vector<UpstreamTaskOutput> upstream_of(const std::vector<AiTask>& tasks, const std::vector<std::string>& ids) {
  std::vector<UpstreamTaskOutput> upstream;
  for (const auto& id : ids) {
    const AiTask* task = find_task_by_id(tasks, id);
    if (task == nullptr || task->recent_results.empty()) continue;
    const TaskResult& newest = task->recent_results.front();
    upstream.push_back({task->id, task->name, newest.output, newest.success});
  }
  return upstream;
}

}  // namespace

void plan_follow_up_run(DagJoinState& join, const std::vector<AiTask>& tasks, std::string_view target_id,
                        std::string_view finished_id, bool success, std::uint32_t finished_depth,
                        const std::set<std::string, std::less<>>& running,
                        const std::set<std::string, std::less<>>& running_snapshot, std::vector<FollowUpRun>& out) {
  if (finished_depth >= kMaxChainDepth) return;
  const AiTask* found = find_task_by_id(tasks, target_id);
  if (found == nullptr) return;
  const AiTask target = *found;

  bool join_complete = false;
  bool join_changed = false;
  if (contains(target.depends_on, finished_id)) {
    if (success) join_changed = join.satisfied[target.id].insert(std::string(finished_id)).second;
    const std::set<std::string> wanted(target.depends_on.begin(), target.depends_on.end());
    const auto entry = join.satisfied.find(target.id);
    join_complete = entry != join.satisfied.end() && entry->second == wanted;
    // Progress toward a join that is not complete yet is kept on disk too, so that a restart
    // between the upstream runs does not forget it.
    if (!join_complete) {
      if (join_changed) save_dag_join_state(join);
      return;
    }
  }
  if (!target.enabled || target.paused || running.contains(target.id) || running_snapshot.contains(target.id)) {
    if (join_changed) save_dag_join_state(join);
    return;
  }
  if (join_complete) join.satisfied.erase(target.id);
  save_dag_join_state(join);

  std::vector<std::string> upstream_ids = target.depends_on;
  if (upstream_ids.empty()) upstream_ids.emplace_back(finished_id);
  out.push_back(FollowUpRun{target, finished_depth + 1, upstream_of(tasks, upstream_ids)});
}

bool prune_dag_join_state(DagJoinState& join, const std::vector<AiTask>& tasks) {
  bool changed = false;
  for (auto entry = join.satisfied.begin(); entry != join.satisfied.end();) {
    const AiTask* task = find_task_by_id(tasks, entry->first);
    if (task == nullptr || task->depends_on.empty()) {
      entry = join.satisfied.erase(entry);
      changed = true;
      continue;
    }
    changed = std::erase_if(entry->second, [&](const std::string& id) { return !contains(task->depends_on, id); }) > 0 ||
              changed;
    ++entry;
  }
  return changed;
}

std::vector<std::string> queue_follow_up_tasks(DagJoinState& join, const std::vector<AiTask>& tasks,
                                               std::string_view finished_id, bool success,
                                               std::uint32_t finished_depth,
                                               const std::set<std::string, std::less<>>& running,
                                               const std::set<std::string, std::less<>>& running_snapshot,
                                               std::vector<FollowUpRun>& out) {
  std::vector<std::string> queued;
  const AiTask* finished = find_task_by_id(tasks, finished_id);
  if (finished == nullptr) return queued;
  const std::vector<std::string> targets = success ? finished->on_success : finished->on_failure;
  for (const auto& target : targets) {
    const std::size_t before = out.size();
    plan_follow_up_run(join, tasks, target, finished_id, success, finished_depth, running, running_snapshot, out);
    if (out.size() > before) queued.push_back(target);
  }
  notify_task_event(task_trigger::TaskCompleted{std::string(finished_id), std::nullopt, success});
  return queued;
}

}  // namespace zelt::tasks
