#include "ai/tasks/preempted_tasks.hpp"

#include <mutex>
#include <set>
#include <string>

#include "task-governor/governor.hpp"

namespace zelt::tasks {
namespace {

std::mutex preempted_mu;
std::set<std::string, std::less<>>& preempted_ids() {  // guarded by preempted_mu
  static auto* ids = new std::set<std::string, std::less<>>();
  return *ids;
}

}  // namespace

bool note_preempted_task(std::string_view task_id) {
  std::lock_guard lock(preempted_mu);
  return preempted_ids().emplace(task_id).second;
}

bool forget_preempted_task(std::string_view task_id) {
  if (governor::active_interactive_turns() != 0) return false;
  std::lock_guard lock(preempted_mu);
  auto& ids = preempted_ids();
  const auto it = ids.find(task_id);
  if (it == ids.end()) return false;
  ids.erase(it);
  return true;
}

}  // namespace zelt::tasks
