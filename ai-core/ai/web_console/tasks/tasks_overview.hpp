// The task page's overview: the stored tasks (webhook secrets masked) with the state of the
// machinery that runs them, gathered once per request from the stores, the configuration, the
// governor and the registry of running tasks. Two shapes of the same gathering: the console
// listener's document (the parallelism and the running, checkpointed and waiting ones inside
// `runtime`) and the server's tasks API document (16 top-level members). Keeps no state, changes
// nothing, never fails; blocks on file reads, so not on a network thread.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace zelt::web_console {

// The listener's document: `tasks`, `runtime` (the governor snapshot with
// `background_parallel_limit`, `provider_max_concurrent`, `scheduled_interactive_reserved_slots`,
// `scheduler_aging_secs`, `local_provider_max_concurrent`, `due_tasks`, `running_tasks`,
// `checkpoint_tasks`, `pending_task_confirms`), `budget_states`, `notifications`,
// `notification_summary`, `health_checks`, `watches`, `runs`, `run_history`, `replays`, `audit`.
nlohmann::json tasks_overview();
// The same document as compact JSON text, keys in byte order.
std::string tasks_overview_json();

// The tasks API's document: `tasks`, `budget_states`, `running_tasks`, `checkpoint_tasks`,
// `pending_task_confirms`, `notifications`, `notification_summary`, `health_checks`, `watches`,
// `runs`, `run_history`, `replays`, `audit`, `runtime` (the governor snapshot alone),
// `scheduler_aging_secs` and `local_provider_max_concurrent`.
nlohmann::json tasks_api_overview();

}  // namespace zelt::web_console
