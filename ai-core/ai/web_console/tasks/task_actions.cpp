#include "ai/web_console/tasks/task_actions.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "ai/scheduled_task/pending_confirm_approval.hpp"
#include "ai/scheduled_task/task_replay.hpp"
#include "ai/task_workers/health_check_worker.hpp"
#include "ai/task_workers/run_recovery.hpp"
#include "ai/task_workers/watch_worker.hpp"
#include "ai/tasks/notification_outbox.hpp"
#include "ai/tasks/notification_outbox_worker.hpp"
#include "ai/tasks/replay_record.hpp"
#include "ai/tasks/run_record.hpp"
#include "ai/tasks/run_registry.hpp"
#include "ai/tasks/task_audit.hpp"
#include "ai/tasks/task_budget_usage.hpp"
#include "ai/tasks/task_checkpoint.hpp"
#include "ai/tasks/task_confirm_queue.hpp"
#include "ai/tasks/task_history.hpp"
#include "ai/tasks/task_schedule_checks.hpp"
#include "ai/tasks/task_store.hpp"
#include "ai/web_console/tasks/task_views.hpp"
#include "base/record/record.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::web_console {
namespace {

using nlohmann::json;
using A = TaskAction;
using R = TaskActionResult;

struct NamedAction {
  std::string_view name;
  TaskAction action;
};
constexpr std::array<NamedAction, 32> kTaskActions{{
    {"run", A::Run},
    {"runs", A::Runs},
    {"pause", A::Pause},
    {"audit", A::Audit},
    {"create", A::Create},
    {"update", A::Update},
    {"delete", A::Delete},
    {"toggle", A::Toggle},
    {"resume", A::Resume},
    {"cancel", A::Cancel},
    {"preempt", A::Preempt},
    {"history", A::History},
    {"watches", A::Watches},
    {"replays", A::Replays},
    {"replay_run", A::ReplayRun},
    {"run_watches", A::RunWatches},
    {"history_all", A::HistoryAll},
    {"run_history", A::RunHistory},
    {"reset_budget", A::ResetBudget},
    {"notifications", A::Notifications},
    {"health_checks", A::HealthChecks},
    {"reconcile_runs", A::ReconcileRuns},
    {"approve_confirm", A::ApproveConfirm},
    {"dismiss_confirm", A::DismissConfirm},
    {"clear_checkpoint", A::DiscardCheckpoint},
    {"discard_checkpoint", A::DiscardCheckpoint},
    {"pending_confirms", A::PendingConfirms},
    {"ack_notification", A::AckNotification},
    {"run_health_checks", A::RunHealthChecks},
    {"retry_notification", A::RetryNotification},
    {"dismiss_notification", A::DismissNotification},
    {"process_notifications", A::ProcessNotifications},
}};

struct ListBounds {
  TaskAction action;
  std::size_t fallback, cap;
};
constexpr ListBounds kListBounds[] = {
    {A::Audit, 50, 1000},         {A::History, 50, 200},      {A::HistoryAll, 50, 500}, {A::RunHistory, 30, 500},
    {A::Replays, 20, 200},        {A::Notifications, 20, 500}, {A::PendingConfirms, 50, 200},
};

TaskActionOutcome done(json members = json::object()) { return {R::Done, std::move(members), {}}; }
TaskActionOutcome refused(TaskActionResult result) { return {result, json::object(), {}}; }
TaskActionOutcome service_text(std::string text) { return {R::ServiceText, json::object(), std::move(text)}; }

// The refusal of a task whose schedule fails its checks (the store would refuse it the same way).
std::optional<TaskActionOutcome> schedule_refusal(const tasks::NewTaskSpec& task) {
  const auto issue = tasks::schedule_error(task.schedule);
  if (!issue) return std::nullopt;
  return TaskActionOutcome{R::InvalidSchedule, json{{"code", issue->code}, {"field", issue->field}},
                           tasks::schedule_error_text(*issue)};
}

std::int64_t now_secs() { return static_cast<std::int64_t>(base::unix_now_secs()); }

// A worker pass whose failure must not fail the request: its counts are then zeros.
template <class Counts, class Pass>
json guarded_report(Pass pass) {
  try {
    return record::to_json(pass());
  } catch (const std::exception& e) {
    log::warn("ai.tasks", fmt::format("任务动作的手动巡检失败: {}", e.what()));
    return record::to_json(Counts{});
  }
}

// A webhook secret sent back as the overview's mask takes the stored secret of the same trigger
// id of the stored task (empty when it has none), so a read-edit-save round trip keeps it.
void restore_masked_secrets(tasks::NewTaskSpec& request, const tasks::AiTask* stored) {
  for (tasks::TaskTrigger& trigger : request.triggers) {
    auto* hook = std::get_if<tasks::task_trigger::Webhook>(&trigger);
    if (hook == nullptr || hook->secret != kMaskedSecret) continue;
    hook->secret.clear();
    if (stored == nullptr) continue;
    for (const tasks::TaskTrigger& old : stored->triggers) {
      const auto* kept = std::get_if<tasks::task_trigger::Webhook>(&old);
      if (kept != nullptr && kept->id == hook->id) {
        hook->secret = kept->secret;
        break;
      }
    }
  }
}

bool needs_id(TaskAction action) {
  switch (action) {
    case A::Runs: case A::Audit: case A::Create: case A::Watches: case A::Replays: case A::ReplayRun:
    case A::RunWatches: case A::HistoryAll: case A::RunHistory: case A::Notifications: case A::HealthChecks:
    case A::ReconcileRuns: case A::PendingConfirms: case A::RunHealthChecks: case A::ProcessNotifications:
      return false;
    default:
      return true;
  }
}

}  // namespace

std::optional<TaskAction> find_task_action(std::string_view name) {
  for (const NamedAction& entry : kTaskActions)
    if (entry.name == name) return entry.action;
  return std::nullopt;
}

std::size_t task_list_length(TaskAction action, std::optional<std::uint64_t> limit) {
  for (const ListBounds& bounds : kListBounds) {
    if (bounds.action != action) continue;
    const std::uint64_t asked = limit.value_or(bounds.fallback);
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(asked, 1, bounds.cap));
  }
  return 0;
}

std::optional<tasks::RunStatus> parse_run_status_filter(std::string_view text) {
  for (const tasks::RunStatus status : {tasks::RunStatus::Running, tasks::RunStatus::Completed,
                                        tasks::RunStatus::Failed, tasks::RunStatus::Interrupted}) {
    if (record::to_json(status).get_ref<const std::string&>() == text) return status;
  }
  return std::nullopt;
}

bool validate_new_task_spec(const tasks::NewTaskSpec& request) {
  const auto blank = [](std::string_view text) { return base::trim_unicode_space(text).empty(); };
  if (blank(request.name)) return false;
  return !blank(request.prompt) || (request.workflow_id && !blank(*request.workflow_id));
}

TaskActionOutcome run_task_action(TaskAction action, const TaskActionRequest& request, tasks::AiTaskStore& store) {
  const std::string& id = request.id;
  if (needs_id(action) && id.empty()) return refused(R::MissingId);
  const std::size_t length = task_list_length(action, request.limit);
  const std::optional<std::string_view> task_filter =
      request.task_id ? std::optional<std::string_view>(*request.task_id) : std::nullopt;
  switch (action) {
    case A::Run:
      return tasks::run_task_now(store, id) ? done({{"queued", true}}) : refused(R::TaskNotActive);
    case A::Runs:
      return done({{"items", run_record_views(tasks::list_task_runs())}});
    case A::Pause:
      return tasks::pause_task(store, id) ? done({{"paused", true}}) : refused(R::TaskNotFound);
    case A::Audit:
      return done({{"items", tasks::read_task_audit(length, task_filter)}});
    case A::Create: {
      if (!request.task) return refused(R::MissingTask);
      if (!validate_new_task_spec(*request.task)) return refused(R::InvalidTaskSpec);
      if (auto refusal = schedule_refusal(*request.task)) return std::move(*refusal);
      auto created = tasks::create_enabled_task(store, *request.task);
      if (!created) return service_text(created.error().message);
      return done({{"id", *created}});
    }
    case A::Update: {
      if (!request.task) return refused(R::MissingTask);
      if (!validate_new_task_spec(*request.task)) return refused(R::InvalidTaskSpec);
      if (auto refusal = schedule_refusal(*request.task)) return std::move(*refusal);
      tasks::NewTaskSpec edited = *request.task;
      restore_masked_secrets(edited, tasks::find_task_by_id(store.tasks, id));
      auto updated = tasks::update_task(store, id, std::move(edited));
      if (!updated) return service_text(updated.error().message);
      return done();
    }
    case A::Delete:
      tasks::delete_task(store, id);
      return done();
    case A::Toggle:
      if (request.enabled)
        tasks::set_task_enabled(store, id, *request.enabled);
      else
        tasks::toggle_task_enabled(store, id);
      return done();
    case A::Resume:
      return tasks::resume_task(store, id) ? done({{"paused", false}}) : refused(R::TaskNotFound);
    case A::Cancel:
      if (!tasks::cancel_running_task(id)) return refused(R::TaskNotRunning);
      return done({{"cancelling", true}, {"running", tasks::is_task_running(id)}});
    case A::Preempt:
      return tasks::preempt_task(id) ? done({{"cancelling", true}, {"paused", true}}) : refused(R::TaskNotFound);
    case A::History:
      return done({{"history", record::to_json(tasks::read_task_run_history(id, length))}});
    case A::Watches:
      return done({{"items", record::to_json(task_workers::list_watches())}});
    case A::Replays:
      return done({{"items", record::to_json(tasks::read_task_replays(length))}});
    case A::ReplayRun: {
      if (request.run_id.empty()) return refused(R::MissingRunId);
      auto started = scheduled_task::start_task_replay(request.run_id, request.allow_write);
      if (!started) return service_text(started.error().message);
      return done({{"accepted", true}, {"replay_id", *started}});
    }
    case A::RunWatches:
      return done({{"report", guarded_report<tasks::WatchRunSummary>(
                                  [] { return task_workers::run_watch_check(now_secs()); })}});
    case A::HistoryAll:
      return done({{"items", record::to_json(tasks::list_task_history(length, static_cast<std::size_t>(request.offset),
                                                                       task_filter, request.success))}});
    case A::RunHistory:
      return done({{"items", run_record_views(tasks::read_run_history_lines(length, task_filter, request.status))}});
    case A::ResetBudget:
      tasks::reset_task_budget(id);
      return done({{"reset", true}});
    case A::Notifications:
      return done({{"items", record::to_json(tasks::list_recent_notifications(length))},
                   {"summary", record::to_json(tasks::notification_totals())}});
    case A::HealthChecks:
      return done({{"items", record::to_json(task_workers::list_health_checks())}});
    case A::ReconcileRuns: {
      json notices = json::array();
      try {
        notices = record::to_json(task_workers::recover_interrupted_runs());
      } catch (const std::exception& e) {
        log::warn("ai.tasks", fmt::format("任务动作的运行记录恢复失败: {}", e.what()));
      }
      return done({{"notices", std::move(notices)}});
    }
    case A::ApproveConfirm: {
      auto confirmed = scheduled_task::confirm_pending_task(id);
      if (!confirmed) return service_text(confirmed.error().message);
      return done({{"message", *confirmed}});
    }
    case A::DismissConfirm:
      return tasks::dismiss_pending_confirm(id) ? done() : refused(R::PendingConfirmNotFound);
    case A::DiscardCheckpoint:
      return done({{"removed", tasks::discard_task_checkpoint(id)}});
    case A::PendingConfirms:
      return done({{"items", record::to_json(tasks::list_pending_confirms(length))}});
    case A::AckNotification:
      return tasks::ack_notification(id) ? done({{"acked", true}}) : refused(R::NotificationClosed);
    case A::RunHealthChecks:
      return done({{"report", guarded_report<tasks::HealthCheckRunSummary>(
                                  [] { return task_workers::run_health_checks(now_secs()); })}});
    case A::RetryNotification:
      return tasks::retry_notification(id) ? done({{"queued", true}}) : refused(R::NotificationNotRetryable);
    case A::DismissNotification:
      return tasks::dismiss_notification(id) ? done() : refused(R::NotificationNotFound);
    case A::ProcessNotifications:
      return done({{"report", guarded_report<tasks::OutboxPassCounts>(
                                  [] { return tasks::process_notification_outbox(now_secs()); })}});
  }
  return done();
}

// ---- the remote listener's face ----

namespace {

json listener_reply(bool ok, json members = json::object()) {
  members["ok"] = ok;
  return members;
}
json listener_error(std::string_view text) { return json{{"error", text}, {"ok", false}}; }

std::string listener_text(const json& body, std::string_view key) {
  const auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return {};
  return std::string(base::trim_unicode_space(it->get_ref<const std::string&>()));
}

std::optional<std::uint64_t> listener_count(const json& body, std::string_view key) {
  const auto it = body.find(key);
  if (it == body.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  const auto value = it->get<std::int64_t>();
  return value < 0 ? std::nullopt : std::optional<std::uint64_t>(static_cast<std::uint64_t>(value));
}

std::optional<bool> listener_bool(const json& body, std::string_view key) {
  const auto it = body.find(key);
  if (it == body.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

// The listener's own words for each refusal; a missing id of the actions that look a thing up is
// worded as that thing's absence.
std::string listener_refusal(TaskAction action, TaskActionResult result) {
  switch (result) {
    case R::MissingId:
      switch (action) {
        case A::Pause: case A::Resume: case A::Preempt: return "任务不存在";
        case A::AckNotification: return "通知不存在或已闭环";
        case A::RetryNotification: return "通知不存在或不可重试";
        case A::DismissNotification: return "通知不存在";
        default: return "缺少 id";
      }
    case R::MissingTask: return "缺少 task";
    case R::InvalidTaskSpec: return "名称不能为空，且需提供 Prompt 或 workflow_id";
    case R::TaskNotFound: return "任务不存在";
    case R::TaskNotActive: return "任务不存在或已停用";
    case R::TaskNotRunning: return "任务未在运行";
    case R::MissingRunId: return "缺少 run_id";
    case R::NotificationClosed: return "通知不存在或已闭环";
    case R::NotificationNotRetryable: return "通知不存在或不可重试";
    case R::NotificationNotFound: return "通知不存在";
    case R::PendingConfirmNotFound: return "待确认项不存在";
    case R::Done: case R::ServiceText: case R::InvalidSchedule: break;
  }
  return {};
}

}  // namespace

std::string task_action_json(std::string_view body_text) {
  auto parsed = record::parse_json(body_text);
  if (!parsed) return listener_error(parsed.error().message).dump();
  const json body = parsed->is_object() ? std::move(*parsed) : json::object();
  const std::string name = listener_text(body, "action");
  tasks::AiTaskStore store = tasks::load_task_store();  // every request loads it, a name of no action too
  const std::optional<TaskAction> action = find_task_action(name);
  if (!action) return listener_error(fmt::format("未知 action: {}", name)).dump();

  TaskActionRequest request;
  request.id = listener_text(body, "id");
  if (const auto it = body.find("task"); it != body.end()) {
    if (auto task = tasks::new_task_spec_from_value(*it)) request.task = std::move(*task);
  }
  request.limit = listener_count(body, "limit");
  request.offset = listener_count(body, "offset").value_or(0);
  request.enabled = listener_bool(body, "enabled");
  if (const auto it = body.find("task_id"); it != body.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
    request.task_id = it->get<std::string>();
  request.success = listener_bool(body, "success");
  if (const auto it = body.find("status"); it != body.end() && it->is_string())
    request.status = parse_run_status_filter(it->get_ref<const std::string&>());
  request.run_id = listener_text(body, "run_id");
  request.allow_write = listener_bool(body, "allow_write").value_or(false);

  TaskActionOutcome outcome = run_task_action(*action, request, store);
  if (outcome.result == R::ServiceText || outcome.result == R::InvalidSchedule) return listener_error(outcome.text).dump();
  if (outcome.result != R::Done) return listener_error(listener_refusal(*action, outcome.result)).dump();
  // The listener's replies of these two carry less than the server's.
  if (*action == A::Cancel) outcome.members.erase("running");
  if (*action == A::ResetBudget) outcome.members.erase("reset");
  return listener_reply(true, std::move(outcome.members)).dump();
}

}  // namespace zelt::web_console
