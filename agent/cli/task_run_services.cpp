#include "agent/cli/task_run_services.hpp"

#include <string>
#include <utility>
#include <vector>

#include "ai/permissions/tool_call_key.hpp"
#include "ai/tasks/preempted_tasks.hpp"
#include "ai/tasks/run_registry.hpp"

namespace zelt::cli {
namespace {

class LedgerCallJournal final : public tools::TaskCallJournal {
 public:
  explicit LedgerCallJournal(tasks::LedgerRef ledger) : ledger_(std::move(ledger)) {}

  Entry lookup(std::string_view key) override {
    if (auto result = tasks::ledger_done_result(*ledger_, key)) return {Entry::State::Succeeded, std::move(*result)};
    if (tasks::ledger_is_pending(*ledger_, key)) return {Entry::State::Pending, {}};
    return {};
  }

  void mark_pending(std::string_view key, std::string_view tool) override {
    tasks::ledger_record(*ledger_, key, tool, tasks::kLedgerPending, "");
  }

  void finish(std::string_view key, bool succeeded, std::string_view text) override {
    const auto entry = ledger_->entry(key);
    tasks::ledger_record(*ledger_, key, entry ? std::string_view(entry->tool) : std::string_view(),
                         succeeded ? tasks::kLedgerDone : tasks::kLedgerFailed, text);
  }

 private:
  tasks::LedgerRef ledger_;
};

tools::RunningTaskRun::Priority dispatch_priority(tasks::TaskPriority priority) {
  switch (priority) {
    case tasks::TaskPriority::Low: return tools::RunningTaskRun::Priority::Low;
    case tasks::TaskPriority::Normal: return tools::RunningTaskRun::Priority::Normal;
    case tasks::TaskPriority::High: return tools::RunningTaskRun::Priority::High;
  }
  return tools::RunningTaskRun::Priority::Normal;
}

}  // namespace

std::shared_ptr<tools::TaskCallJournal> task_call_journal(tasks::LedgerRef ledger) {
  if (!ledger) return nullptr;
  return std::make_shared<LedgerCallJournal>(std::move(ledger));
}

void install_task_run_services() {
  tools::DispatchServices services = *tools::dispatch_services();
  // Calls with an outside effect are the ones a resumed run must not repeat.
  services.side_effect_key = [](std::string_view tool, const nlohmann::json& arguments) {
    return permissions::side_effect_call_key(tool, arguments);
  };
  services.current_task_journal = [] { return task_call_journal(tasks::current_ledger()); };
  services.running_task_runs = [] {
    std::vector<tools::RunningTaskRun> runs;
    for (auto& run : tasks::running_runs()) {
      runs.push_back({std::move(run.task_id), dispatch_priority(run.priority), run.preemptible});
    }
    return runs;
  };
  // The file writer names a run by the id it was listed under: the task id.
  services.cancel_running_task = [](std::string_view task_id) { return tasks::cancel_running_task(task_id); };
  // The one set the turns' pre-emption uses, so the pass after the last turn runs these again too.
  services.note_preempted_task = [](std::string_view task_id) { return tasks::note_preempted_task(task_id); };
  tools::install_dispatch_services(std::move(services));
}

}  // namespace zelt::cli
