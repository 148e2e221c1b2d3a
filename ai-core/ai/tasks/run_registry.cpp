#include "ai/tasks/run_registry.hpp"

#include <map>
#include <utility>

#include "ai/tasks/task_store.hpp"

namespace zelt::tasks {
namespace {

struct Registry {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<RunControl>, std::less<>> runs;  // guarded by mu
};

Registry& registry() {
  // Never destroyed: run threads may still drop their handles while the process exits.
  static auto* r = new Registry;
  return *r;
}

std::shared_ptr<RunControl> registered_control(std::string_view task_id) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  const auto it = r.runs.find(task_id);
  return it == r.runs.end() ? nullptr : it->second;
}

}  // namespace

RunControl::RunControl(TaskPriority priority, bool preemptible)
    : stop_(base::make_cancel_flag()), cancel_(base::make_cancel_flag()), priority_(priority),
      preemptible_(preemptible) {}

base::CancelFlag RunControl::stop_flag() const {
  std::lock_guard lock(mu_);
  return stop_;
}

void RunControl::cancel() {
  std::lock_guard lock(mu_);
  cancel_->store(true, std::memory_order_release);
  stop_->store(true, std::memory_order_release);
}

void RunControl::install_stop_flag(base::CancelFlag flag) {
  std::lock_guard lock(mu_);
  if (base::is_cancelled(cancel_)) flag->store(true, std::memory_order_release);
  stop_ = std::move(flag);
}

RunHandle::RunHandle(std::string task_id, std::shared_ptr<RunControl> control)
    : task_id_(std::move(task_id)), control_(std::move(control)) {}

RunHandle::~RunHandle() {
  if (!control_) return;
  auto& r = registry();
  std::lock_guard lock(r.mu);
  const auto it = r.runs.find(task_id_);
  if (it != r.runs.end() && it->second == control_) r.runs.erase(it);
}

RunHandle register_running_run(std::string_view task_id, TaskPriority priority, bool preemptible) {
  auto control = std::make_shared<RunControl>(priority, preemptible);
  auto& r = registry();
  {
    std::lock_guard lock(r.mu);
    r.runs.insert_or_assign(std::string(task_id), control);
  }
  return RunHandle(std::string(task_id), std::move(control));
}

void set_attempt_stop_flag(RunHandle& handle, base::CancelFlag flag) { handle.control().install_stop_flag(std::move(flag)); }

std::vector<RunningRun> running_runs() {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  std::vector<RunningRun> out;
  out.reserve(r.runs.size());
  for (const auto& [id, control] : r.runs) out.push_back({id, control->priority(), control->preemptible()});
  return out;
}

std::vector<std::string> preemptible_running_runs() {
  std::vector<std::string> ids;
  for (auto& run : running_runs()) {
    if (run.preemptible && run.priority == TaskPriority::Low) ids.push_back(std::move(run.task_id));
  }
  return ids;
}

bool cancel_running_task(std::string_view task_id) {
  const auto control = registered_control(task_id);
  if (!control) return false;
  control->cancel();
  return true;
}

bool is_task_running(std::string_view task_id) { return registered_control(task_id) != nullptr; }

std::vector<std::string> list_running_task_ids() {
  std::vector<std::string> ids;
  for (auto& run : running_runs()) ids.push_back(std::move(run.task_id));
  return ids;  // the map keeps its keys in byte order
}

bool preempt_task(std::string_view task_id) {
  AiTaskStore store = load_task_store();
  // The pause re-reads, changes and saves the store under one hold of its lock.
  const bool stored = pause_task(store, task_id);
  const bool cancelled = cancel_running_task(task_id);
  return stored || cancelled;
}

}  // namespace zelt::tasks
