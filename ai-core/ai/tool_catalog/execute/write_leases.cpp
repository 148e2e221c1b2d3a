#include "ai/tool_catalog/execute/write_leases.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "ai/config/folder_authorisation.hpp"
#include "log/log.hpp"

namespace zelt::tools {
namespace {

namespace fs = std::filesystem;

int priority_rank(RunningTaskRun::Priority priority) {
  switch (priority) {
    case RunningTaskRun::Priority::Low: return 0;
    case RunningTaskRun::Priority::Normal: return 1;
    case RunningTaskRun::Priority::High: return 2;
  }
  return 1;
}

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
  if (!services->running_task_runs || !services->note_preempted_task) return std::nullopt;
  std::vector<RunningTaskRun> runs = services->running_task_runs();
  std::erase_if(runs, [](const RunningTaskRun& run) { return !run.preemptible; });
  std::stable_sort(runs.begin(), runs.end(), [](const RunningTaskRun& a, const RunningTaskRun& b) {
    return priority_rank(a.priority) < priority_rank(b.priority);
  });
  for (const RunningTaskRun& run : runs) {
    // The set's own lock is taken and let go inside the call; cancelling takes the registry's.
    if (!services->note_preempted_task(run.id)) continue;
    log::info("ai.tasks", fmt::format("交互写锁争用，自动抢占后台任务 {}（安全点取消）", run.id));
    if (services->cancel_running_task) services->cancel_running_task(run.id);
    return run.id;
  }
  return std::nullopt;
}

}  // namespace zelt::tools
