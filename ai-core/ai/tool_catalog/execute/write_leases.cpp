#include "ai/tool_catalog/execute/write_leases.hpp"

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "ai/config/folder_authorisation.hpp"
#include "log/log.hpp"

namespace zelt::tools {
namespace {

namespace fs = std::filesystem;

struct PreemptedSet {
  std::mutex mu;
  std::set<std::string, std::less<>> ids;  // guarded by mu
};

PreemptedSet& preempted() {
  // Never destroyed, like every process-wide object a detached tool thread may reach at exit.
  static auto* set = new PreemptedSet;
  return *set;
}

int priority_rank(RunningTaskRun::Priority priority) { return priority == RunningTaskRun::Priority::Low ? 0 : 1; }

}  // namespace

std::optional<WriteLeases> acquire_write_leases(const std::optional<fs::path>& work_root, const fs::path& file,
                                                std::chrono::seconds timeout, bool interactive) {
  const auto services = dispatch_services();
  if (!services->acquire_workspace_lock) return WriteLeases{};
  WriteLeases leases;
  const fs::path file_key = config::canonicalize_allowing_missing(file);
  if (work_root && config::canonicalize_allowing_missing(*work_root) != file_key) {
    leases.work_root = services->acquire_workspace_lock(*work_root, timeout, interactive);
    if (!leases.work_root) return std::nullopt;
  }
  leases.file = services->acquire_workspace_lock(file, timeout, interactive);
  if (!leases.file) return std::nullopt;
  return leases;
}

std::optional<std::string> acquire_interactive_write_lock() {
  const auto services = dispatch_services();
  if (!services->running_task_runs) return std::nullopt;
  std::vector<RunningTaskRun> runs = services->running_task_runs();
  std::erase_if(runs, [](const RunningTaskRun& run) {
    return !run.preemptible || run.priority == RunningTaskRun::Priority::High;
  });
  std::stable_sort(runs.begin(), runs.end(), [](const RunningTaskRun& a, const RunningTaskRun& b) {
    return priority_rank(a.priority) < priority_rank(b.priority);
  });
  auto& set = preempted();
  std::lock_guard lock(set.mu);
  for (const RunningTaskRun& run : runs) {
    if (!set.ids.insert(run.id).second) continue;
    log::info("ai.tasks", fmt::format("交互写锁争用，自动抢占后台任务 {}（安全点取消）", run.id));
    if (services->cancel_running_task) services->cancel_running_task(run.id);
    return run.id;
  }
  return std::nullopt;
}

bool forget_preempted_task_run(std::string_view run_id) {
  auto& set = preempted();
  std::lock_guard lock(set.mu);
  auto it = set.ids.find(run_id);
  if (it == set.ids.end()) return false;
  set.ids.erase(it);
  return true;
}

}  // namespace zelt::tools
