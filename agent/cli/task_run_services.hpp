// Start-up wiring of the task runs' bookkeeping into the tool dispatcher: the calling thread's
// idempotency ledger serves as the dispatcher's task call journal of the calls with outside
// effects, and the running-run registry as the running task runs that the file writer may pre-empt.
#pragma once

#include <memory>

#include "ai/tasks/task_ledger.hpp"
#include "ai/tool_catalog/execute/dispatch_services.hpp"

namespace zelt::cli {

// The dispatcher's view of a task ledger: "pending" is Pending, "done" is Succeeded with its
// result, anything else (a failed call may run again) is Absent. A finish keeps the tool name of
// the key's pending mark.
std::shared_ptr<tools::TaskCallJournal> task_call_journal(tasks::LedgerRef ledger);

// Fills `side_effect_key`, `current_task_journal`, `running_task_runs` and `cancel_running_task`
// of the installed dispatch services, keeping every other slot.
void install_task_run_services();

}  // namespace zelt::cli
