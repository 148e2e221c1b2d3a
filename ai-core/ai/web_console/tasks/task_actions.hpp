// The task actions: one core behind the two faces that act on tasks, the outbox, the confirmation
// queue, watches, health checks, replays, budgets and checkpoints. The server's POST /api/tasks
// reads its body record and words the outcomes in the caller's locale; the remote listener's face
// (task_action_json) reads a free-form body and answers in its own Chinese texts. The core only
// returns outcomes; each face words them.
//
// Blocking (store and queue locks, worker passes, a held tool call): never on a network thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/tasks/ai_task_store.hpp"
#include "ai/tasks/new_task_spec.hpp"
#include "ai/tasks/task_enums.hpp"

namespace zelt::web_console {

// The 31 actions; two names (clear_checkpoint, discard_checkpoint) share one.
enum class TaskAction {
  Run, Runs, Pause, Audit, Create, Update, Delete, Toggle, Resume, Cancel, Preempt, History, Watches, Replays,
  ReplayRun, RunWatches, HistoryAll, RunHistory, ResetBudget, Notifications, HealthChecks, ReconcileRuns,
  ApproveConfirm, DismissConfirm, DiscardCheckpoint, PendingConfirms, AckNotification, RunHealthChecks,
  RetryNotification, DismissNotification, ProcessNotifications,
};

// The action named exactly `name` (case-sensitive, whole text); none for any other text.
std::optional<TaskAction> find_task_action(std::string_view name);

// The list length of a listing action: `limit` when given, else its default; 0 becomes 1, above
// its cap the cap (audit 50/1000, history 50/200, history_all 50/500, run_history 30/500,
// replays 20/200, notifications 20/500, pending_confirms 50/200). 0 for an action that lists
// nothing.
std::size_t task_list_length(TaskAction action, std::optional<std::uint64_t> limit);

// "running", "completed", "failed" or "interrupted" exactly; none for any other text.
std::optional<tasks::RunStatus> parse_run_status_filter(std::string_view text);

// A name that is not blank, and a prompt that is not blank or a workflow id that is not blank.
bool validate_new_task_spec(const tasks::NewTaskSpec& request);

// The inputs of one action, as a face read them.
struct TaskActionRequest {
  std::string id;                      // empty: missing
  std::optional<tasks::NewTaskSpec> task;
  std::optional<std::uint64_t> limit;  // none: the action's default
  std::uint64_t offset = 0;
  std::optional<bool> enabled;         // none: toggle flips
  std::optional<std::string> task_id;  // none: no filter
  std::optional<bool> success;
  std::optional<tasks::RunStatus> status;
  std::string run_id;  // empty: missing
  bool allow_write = false;
};

// What an action came to. `Done` carries the success members; `ServiceText` a text of the called
// operation passed on unchanged; the other kinds are this layer's refusals, worded by the face.
enum class TaskActionResult {
  Done, ServiceText, MissingId, MissingTask, InvalidTaskSpec, TaskNotFound, TaskNotActive, TaskNotRunning,
  MissingRunId, NotificationClosed, NotificationNotRetryable, NotificationNotFound, PendingConfirmNotFound,
  // A created or changed task whose schedule fails its checks: `text` is "schedule: …" and
  // `members` hold the issue's `field` and `code`; nothing was stored.
  InvalidSchedule,
};

struct TaskActionOutcome {
  TaskActionResult result = TaskActionResult::Done;
  nlohmann::json members = nlohmann::json::object();  // Done: the members beside `ok`
  std::string text;                                   // ServiceText, InvalidSchedule: the text
};

// Runs `action` on `store` (loaded by the face before the action was looked up; the store's own
// operations re-read and save it under one hold of the lock). `cancel` gives both `cancelling` and
// `running`; a worker pass that throws gives its counts as zeros (`reconcile_runs`: no notices).
TaskActionOutcome run_task_action(TaskAction action, const TaskActionRequest& request, tasks::AiTaskStore& store);

// The remote listener's face: the reply text ({"error", "ok": false} or {"ok": true, ...},
// compact, keys in byte order) of the JSON request `body`.
std::string task_action_json(std::string_view body);

}  // namespace zelt::web_console
