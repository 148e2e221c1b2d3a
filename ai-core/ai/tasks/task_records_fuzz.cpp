// libFuzzer target of the task library's readers of files that other processes, the user or the
// model write: the first byte picks one, the rest is the file's text. The task store (tasks.json),
// run and replay records, results and checkpoints, the notification outbox, automation drafts,
// workflow files (JSON or YAML) and their run state, budgets, watches, health checks, DAG joins,
// pending confirmations, the tool ledger's lines, plans and their evidence, schedules. Built by
// `make fuzz`.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ai/tasks/ai_task_store.hpp"
#include "ai/tasks/automation/automation_draft.hpp"
#include "ai/tasks/cron_expr.hpp"
#include "ai/tasks/dag_join_state.hpp"
#include "ai/tasks/health_check_view.hpp"
#include "ai/tasks/notification_entry.hpp"
#include "ai/tasks/pending_task_tool_confirm.hpp"
#include "ai/tasks/plan_evidence.hpp"
#include "ai/tasks/plan_step.hpp"
#include "ai/tasks/run_record.hpp"
#include "ai/tasks/schedule_time.hpp"
#include "ai/tasks/task_budget.hpp"
#include "ai/tasks/task_checkpoint.hpp"
#include "ai/tasks/task_result.hpp"
#include "ai/tasks/task_tool_ledger.hpp"
#include "ai/tasks/watch_state.hpp"
#include "ai/tasks/workflow/workflow_file.hpp"
#include "ai/tasks/workflow/workflow_run_state.hpp"

namespace {

using namespace zelt::tasks;
using Reader = void (*)(std::string_view);

constexpr Reader kReaders[] = {
    [](std::string_view t) { (void)ai_task_store_from_json(t); },
    [](std::string_view t) { (void)run_record_from_json(t); },
    [](std::string_view t) { (void)replay_record_from_json(t); },
    [](std::string_view t) { (void)task_result_from_json(t); },
    [](std::string_view t) { (void)task_checkpoint_from_json(t); },
    [](std::string_view t) { (void)outbox_file_from_json(t); },
    [](std::string_view t) { (void)automation_draft_from_json(t); },
    [](std::string_view t) { (void)workflow_file_from_json(t); },
    [](std::string_view t) { (void)parse_workflow_text(t, "fuzz.yaml"); },
    [](std::string_view t) { (void)parse_workflow_text(t, "fuzz.json"); },
    [](std::string_view t) { (void)workflow_run_state_from_json(t); },
    [](std::string_view t) { (void)budget_state_from_json(t); },
    [](std::string_view t) { (void)watch_state_file_from_json(t); },
    [](std::string_view t) { (void)health_state_file_from_json(t); },
    [](std::string_view t) { (void)dag_join_state_from_json(t); },
    [](std::string_view t) { (void)pending_task_tool_confirm_from_json(t); },
    [](std::string_view t) { (void)task_ledger_entry_from_json(t); },
    [](std::string_view t) { (void)parse_plan_steps(t); },
    [](std::string_view t) { (void)parse_step_evidence_map(t); },
    [](std::string_view t) { (void)parse_single_evidence(t); },
    [](std::string_view t) { (void)parse_cron_expr(t); },
    [](std::string_view t) { (void)once_at_from_text(t); },
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  kReaders[data[0] % std::size(kReaders)](std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  return 0;
}
