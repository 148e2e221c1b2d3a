#include "agent/server/hook_api/hook_jobs.hpp"

#include <algorithm>
#include <exception>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/config_store/config_store.hpp"
#include "ai/scheduled_task/task_notify.hpp"
#include "ai/scheduled_task/task_run.hpp"
#include "ai/tasks/notification_outbox.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "log/log.hpp"

namespace zelt::hook_api {

namespace {

using scheduled_task::TaskRunOutcome;

constexpr std::string_view kHookJobsLog = "ai.hook";

std::mutex jobs_mu;
std::map<std::string, HookJob, std::less<>> jobs;  // guarded by jobs_mu

HookRunWaits with_real_waits(HookRunWaits waits) {
  if (!waits.now) waits.now = [] { return HookClock::now(); };
  if (!waits.wait_outcome)
    waits.wait_outcome = [](HookOutcomeChannel& outcomes,
                            std::chrono::seconds limit) -> std::optional<TaskRunOutcome> {
      auto received = outcomes.receive_for(limit);
      if (!received) return std::nullopt;
      return std::move(*received);
    };
  if (!waits.start_thread)
    waits.start_thread = [](std::function<void()> body) -> std::expected<void, std::string> {
      try {
        std::thread(std::move(body)).detach();
        return {};
      } catch (const std::system_error& e) {
        return std::unexpected(std::string(e.what()));
      }
    };
  if (!waits.run)
    waits.run = [](const scheduled_task::TaskRunInputs& inputs, const base::CancelFlag& cancel) {
      return scheduled_task::run_task_with_retries(inputs, cancel);
    };
  return waits;
}

// The inputs of a hook run: no context, chain depth 0, the hook's trigger, no upstream outputs.
scheduled_task::TaskRunInputs run_inputs(tasks::AiTask task, config::AiConfig config) {
  scheduled_task::TaskRunInputs inputs;
  inputs.task = std::move(task);
  inputs.config = std::move(config);
  inputs.trigger = std::string(kHookSource);
  return inputs;
}

// Changes job `job_id` under the table's lock; a job that is gone is skipped.
void update_job(std::string_view job_id, const std::function<void(HookJob&)>& change) {
  std::lock_guard lock(jobs_mu);
  if (const auto it = jobs.find(job_id); it != jobs.end()) change(it->second);
}

void insert_job(const std::string& job_id, HookJob job) {
  std::lock_guard lock(jobs_mu);
  jobs.insert_or_assign(job_id, std::move(job));
}

void erase_job(std::string_view job_id) {
  std::lock_guard lock(jobs_mu);
  if (const auto it = jobs.find(job_id); it != jobs.end()) jobs.erase(it);
}

void end_with_error(HookJob& job, std::string text) { job.status = hook_job_status::Error{std::move(text)}; }

TaskRunOutcome cancelled_before_start() {
  TaskRunOutcome outcome;
  outcome.error = std::string(kCancelled);
  return outcome;
}

// The checks both modes make before anything is registered; the configuration on success.
std::expected<config::AiConfig, std::string> admit_run(const HookRunRequest& request, std::string_view disabled) {
  if (base::trim_unicode_space(request.prompt).empty()) return std::unexpected(std::string(kEmptyPrompt));
  config::AiConfig config = config_store::current_ai_config();
  if (!config.automation_hook.enabled) return std::unexpected(std::string(disabled));
  return config;
}

std::string sync_timeout_text(std::chrono::seconds wait) { return fmt::format("同步等待超时（{}s）", wait.count()); }

}  // namespace

tasks::AiTask hook_task_from_request(const HookRunRequest& request, std::string_view job_id,
                                     const config::AutomationHookSettings& settings, HookCaller caller) {
  tasks::AiTask task;
  task.id = std::string(job_id);
  const std::string_view name = base::trim_unicode_space(request.name);
  task.name = name.empty() ? fmt::format("Hook {}", job_id) : std::string(name);
  task.agent_id = request.agent_id;
  task.prompt = request.prompt;
  task.notify = request.notify;
  task.notify_target = request.notify_target;
  task.workflow_id = request.workflow_id;
  task.timeout_secs = std::max<std::uint32_t>(request.timeout_secs, kSyncWaitFloor.count());
  task.max_retries = std::max<std::uint32_t>(request.max_retries, 1);
  task.automation_source = std::string(kHookSource);
  task.schedule = tasks::task_schedule::Interval{60};
  task.interval_minutes = 0;
  task.enabled = true;
  task.preemptible = true;
  task.priority = tasks::TaskPriority::Normal;
  task.catch_up = tasks::CatchUpPolicy::Skip;

  // A caller admitted only for being on this machine gets the configured default or less.
  const bool may_widen = caller == HookCaller::Credentialed || settings.default_allow_all_tools;
  const bool allow_all = request.allow_all_tools.value_or(settings.default_allow_all_tools) && may_widen;
  if (allow_all) {
    tasks::TaskRunPolicy all;
    all.auto_approve = tasks::TaskAutoApproveMode::All;
    all.allow_all_tools = true;
    task.run_policy = all;
  } else {
    task.run_policy = request.run_policy;
    if (!may_widen) {
      task.run_policy.allow_all_tools = false;
      if (task.run_policy.auto_approve == tasks::TaskAutoApproveMode::All)
        task.run_policy.auto_approve = tasks::TaskAutoApproveMode::ReadOnly;
    }
  }
  return task;
}

std::expected<std::string, std::string> start_hook_job(const HookRunRequest& request, HookCaller caller,
                                                       const HookRunWaits& given) {
  const HookRunWaits waits = with_real_waits(given);
  auto config = admit_run(request, kAsyncHookDisabled);
  if (!config) return std::unexpected(std::move(config.error()));
  prune_hook_jobs(waits.now());

  const std::string job_id = "hook-" + base::uuid_v4();
  const base::CancelFlag cancel = base::make_cancel_flag();
  tasks::AiTask task = hook_task_from_request(request, job_id, config->automation_hook, caller);
  insert_job(job_id, HookJob{task.name, std::string(kProgressQueued), hook_job_status::Pending{}, waits.now(), cancel});

  HookAsyncJob job{job_id, std::move(task), std::move(*config), cancel};
  auto started = waits.start_thread([job = std::move(job), waits]() mutable { run_hook_async_job(std::move(job), waits); });
  if (!started) {
    erase_job(job_id);
    log::error(kHookJobsLog, fmt::format("hook job `{}` 无法启动执行线程: {}", job_id, started.error()));
    return std::unexpected(std::move(started.error()));
  }
  return job_id;
}

std::expected<TaskRunOutcome, std::string> run_hook_sync(const HookRunRequest& request, HookCaller caller,
                                                         const HookRunWaits& given) {
  const HookRunWaits waits = with_real_waits(given);
  auto config = admit_run(request, kSyncHookDisabled);
  if (!config) return std::unexpected(std::move(config.error()));
  prune_hook_jobs(waits.now());

  const std::string job_id = "hook-sync-" + base::uuid_v4();
  tasks::AiTask task = hook_task_from_request(request, job_id, config->automation_hook, caller);
  const base::CancelFlag cancel = base::make_cancel_flag();
  insert_job(job_id,
             HookJob{task.name, std::string(kProgressSyncRunning), hook_job_status::Running{}, waits.now(), cancel});

  const std::chrono::seconds wait =
      std::clamp<std::chrono::seconds>(std::chrono::seconds(request.timeout_secs), kSyncWaitFloor, kSyncWaitCap);
  const auto outcomes = std::make_shared<HookOutcomeChannel>();
  HookSyncJob job{task, *config, cancel, outcomes};
  auto started = waits.start_thread([job = std::move(job), waits]() mutable { run_hook_sync_job(std::move(job), waits); });
  if (!started) {
    erase_job(job_id);
    log::error(kHookJobsLog, fmt::format("hook job `{}` 无法启动执行线程: {}", job_id, started.error()));
    return std::unexpected(std::move(started.error()));
  }

  if (auto arrived = waits.wait_outcome(*outcomes, wait)) {
    finish_hook_job(job_id, *arrived, task, *config);
    return std::move(*arrived);
  }
  // The run goes on until its next look at the flag; whatever it sends later is dropped.
  cancel->store(true);
  outcomes->close();
  std::string text = sync_timeout_text(wait);
  update_job(job_id, [&](HookJob& j) {
    end_with_error(j, text);
    j.progress = std::string(kProgressTimedOut);
  });
  return std::unexpected(std::move(text));
}

std::expected<void, std::string> abort_hook_job(std::string_view job_id) {
  base::CancelFlag cancel;
  {
    std::lock_guard lock(jobs_mu);
    const auto it = jobs.find(job_id);
    if (it == jobs.end()) return std::unexpected(std::string(kUnknownJob));
    cancel = it->second.cancel;
  }
  cancel->store(true);
  update_job(job_id, [](HookJob& job) {
    if (std::holds_alternative<hook_job_status::Pending>(job.status) ||
        std::holds_alternative<hook_job_status::Running>(job.status))
      job.progress = std::string(kProgressCancelling);
  });
  return {};
}

void finish_hook_job(std::string_view job_id, const TaskRunOutcome& outcome, const tasks::AiTask& task,
                     const config::AiConfig& config) {
  const tasks::TaskResult result =
      scheduled_task::task_result_of(outcome, static_cast<std::int64_t>(base::unix_now_secs()));
  (void)scheduled_task::notify_task_finished(task, config, result, tasks::enqueue_notification);
  update_job(job_id, [&](HookJob& job) {
    if (!base::is_cancelled(job.cancel) || outcome.success) {
      job.status = hook_job_status::Finished{outcome};
      job.progress.reset();
    } else {
      end_with_error(job, std::string(kCancelled));
      job.progress = std::string(kProgressCancelled);
    }
  });
}

void prune_hook_jobs(HookClock::time_point now) {
  std::lock_guard lock(jobs_mu);
  std::erase_if(jobs, [&](const auto& entry) { return now - entry.second.created >= kHookJobLifetime; });
}

std::optional<nlohmann::json> hook_job_view(std::string_view job_id, HookClock::time_point now) {
  std::lock_guard lock(jobs_mu);
  const auto it = jobs.find(job_id);
  if (it == jobs.end()) return std::nullopt;
  const HookJob& job = it->second;
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - job.created).count();
  nlohmann::json view = {{"job_id", job_id},
                         {"name", job.name},
                         {"progress", job.progress ? nlohmann::json(*job.progress) : nlohmann::json(nullptr)},
                         {"age_secs", static_cast<std::uint64_t>(std::max<std::int64_t>(age, 0))}};
  std::visit(
      [&](const auto& status) {
        using S = std::decay_t<decltype(status)>;
        if constexpr (std::is_same_v<S, hook_job_status::Pending>) {
          view["status"] = "pending";
        } else if constexpr (std::is_same_v<S, hook_job_status::Running>) {
          view["status"] = "running";
        } else if constexpr (std::is_same_v<S, hook_job_status::Finished>) {
          const TaskRunOutcome& o = status.outcome;
          view["status"] = o.success ? "done" : "failed";
          view["success"] = o.success;
          view["output"] = o.output;
          view["duration_ms"] = o.duration_ms;
          view["tools_used"] = o.tools_used;
          view["tools_rejected"] = o.tools_rejected;
          if (o.error) view["error"] = *o.error;
        } else {
          view["status"] = "error";
          view["error"] = status.text;
        }
      },
      job.status);
  return view;
}

std::size_t hook_job_count() {
  std::lock_guard lock(jobs_mu);
  return jobs.size();
}

void run_hook_sync_job(HookSyncJob job, const HookRunWaits& given) {
  const HookRunWaits waits = with_real_waits(given);
  TaskRunOutcome outcome;
  try {
    // The task runner makes the budget check (a blocking verdict is the "budget exhausted"
    // outcome with its alert) and records the usage after the attempts.
    outcome = base::is_cancelled(job.cancel)
                  ? cancelled_before_start()
                  : waits.run(run_inputs(std::move(job.task), std::move(job.config)), job.cancel);
  } catch (...) {
    outcome = scheduled_task::panic_outcome(base::panic_payload_text(std::current_exception()));
  }
  (void)job.outcomes->send(std::move(outcome));
  job.outcomes->close();
}

void run_hook_async_job(HookAsyncJob job, const HookRunWaits& given) {
  const std::string job_id = job.job_id;
  try {
    const HookRunWaits waits = with_real_waits(given);
    update_job(job_id, [](HookJob& j) {
      j.status = hook_job_status::Running{};
      j.progress = std::string(kProgressRunning);
    });
    if (base::is_cancelled(job.cancel)) {
      update_job(job_id, [](HookJob& j) { end_with_error(j, std::string(kCancelled)); });
      return;
    }
    const TaskRunOutcome outcome = waits.run(run_inputs(job.task, job.config), job.cancel);
    finish_hook_job(job_id, outcome, job.task, job.config);
  } catch (...) {
    // Nothing escapes a thread nobody joins: the failure's text ends the job.
    const std::string text = base::panic_payload_text(std::current_exception());
    log::error(kHookJobsLog, fmt::format("hook job `{}` 执行线程异常: {}", job_id, text));
    update_job(job_id, [&](HookJob& j) { end_with_error(j, text); });
  }
}

}  // namespace zelt::hook_api
