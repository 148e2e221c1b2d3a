#include "ai/scheduled_task/task_run.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "ai/scheduled_task/task_notify.hpp"
#include "ai/tasks/notification_outbox.hpp"
#include "ai/tasks/run_record_guard.hpp"
#include "ai/tasks/run_registry.hpp"
#include "ai/tasks/task_budget_usage.hpp"
#include "ai/tasks/task_checkpoint.hpp"
#include "ai/tasks/task_ledger.hpp"
#include "base/thread_name.hpp"
#include "base/time.hpp"
#include "log/log.hpp"
#include "task-governor/governor.hpp"
#include "task-governor/scheduler_wake.hpp"

namespace zelt::scheduled_task {

namespace {

constexpr std::string_view kTarget = "ai.tasks";
constexpr std::string_view kBudgetExhausted = "budget exhausted";

RunWaits with_real_waits(RunWaits waits) {
  if (!waits.attempt) waits.attempt = run_task_attempt;
  if (!waits.wait_outcome)
    waits.wait_outcome = [](OutcomeChannel& outcomes, std::chrono::seconds limit) -> std::optional<TaskRunOutcome> {
      auto received = outcomes.receive_for(limit);
      if (!received) return std::nullopt;
      return std::move(*received);
    };
  if (!waits.wait_end)
    waits.wait_end = [](const std::function<bool()>& ended) {
      const auto deadline = std::chrono::steady_clock::now() + kAttemptGrace;
      while (!ended()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kGracePoll);
      }
      return true;
    };
  if (!waits.sleep) waits.sleep = [](std::chrono::seconds d) { std::this_thread::sleep_for(d); };
  if (!waits.now) waits.now = [] { return std::chrono::steady_clock::now(); };
  return waits;
}

std::string timed_out_text(bool english, std::chrono::seconds limit) {
  return english ? fmt::format("Execution timed out ({}s)", limit.count())
                 : fmt::format("执行超时（{} 秒）", limit.count());
}

std::string still_running_text(bool english, std::string_view message) {
  const auto grace = kAttemptGrace.count();
  return english ? fmt::format("{}; the previous run was still running after a {}s grace period (outcome unknown). "
                               "Not retried automatically to avoid duplicate side effects — verify whether it "
                               "completed before rerunning manually.",
                               message, grace)
                 : fmt::format("{}；旧执行在 {}s 宽限期后**仍在运行**，结果未知。为避免重复副作用，**未自动重试** —— "
                               "请先确认它是否已完成，再决定是否手动重跑。",
                               message, grace);
}

// The worker thread of one attempt: joined once it ended, else left to run on its own.
struct AttemptThread {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
  void release() {
    if (!thread.joinable()) return;
    if (ended->load()) {
      thread.join();
    } else {
      thread.detach();
    }
  }
};

}  // namespace

std::uint32_t attempt_count(const tasks::AiTask& task) { return std::max<std::uint32_t>(task.max_retries, 1); }

std::chrono::seconds attempt_time_limit(const tasks::AiTask& task) {
  const std::uint32_t secs = task.max_runtime_secs != 0 ? task.max_runtime_secs : task.timeout_secs;
  return std::max(std::chrono::seconds(secs), kMinAttemptLimit);
}

std::chrono::seconds retry_back_off(std::uint32_t attempt) {
  return std::chrono::seconds(std::int64_t{1} << std::min<std::uint32_t>(attempt, 4));
}

void record_attempt_checkpoint(std::string_view task_id, const TaskRunOutcome& outcome) {
  if (outcome.success) {
    tasks::clear_task_checkpoint(task_id);
    tasks::remove_task_idempotency_file(task_id);
    return;
  }
  tasks::mark_task_checkpoint_interrupted(task_id, outcome.error.value_or("interrupted"), outcome.output);
}

void run_thread_guarded(std::string_view thread_name, const std::function<void()>& body) {
  try {
    body();
  } catch (...) {
    log::error("panic", fmt::format("后台线程 `{}` panic（已捕获，调用方不应永久等待）: {}", thread_name,
                                    base::panic_payload_text(std::current_exception())));
  }
}

void run_task_worker(TaskWorker worker) {
  governor::BackgroundMarkScope mark(true);
  const AttemptBody body = worker.body ? worker.body : AttemptBody(run_task_attempt);
  TaskRunOutcome outcome;
  try {
    outcome = body(worker.inputs, worker.stop);
  } catch (...) {
    const std::string text = base::panic_payload_text(std::current_exception());
    log::error(kTarget, fmt::format("任务 `{}` 执行线程 panic: {}", worker.inputs.task.id, text));
    outcome = panic_outcome(text);
  }
  (void)worker.outcomes->send(std::move(outcome));
}

std::expected<std::thread, std::string> spawn_task_worker(std::string name, TaskWorker worker,
                                                          std::shared_ptr<std::atomic<bool>> ended) {
  try {
    return std::thread([name = std::move(name), worker = std::move(worker), ended = std::move(ended)]() mutable {
      base::name_this_thread(name);
      run_thread_guarded(name, [&] { run_task_worker(std::move(worker)); });
      ended->store(true);
    });
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
}

TaskRunOutcome run_task_with_retries(const TaskRunInputs& inputs, const base::CancelFlag& cancel,
                                     const RunWaits& given) {
  const RunWaits waits = with_real_waits(given);
  const tasks::AiTask& task = inputs.task;
  const bool english = inputs.config.prompt_language == config::PromptLanguage::En;
  tasks::RunRecordGuard guard = tasks::begin_run_record(task, inputs.trigger, tasks::UpstreamInject{inputs.upstream});

  if (const auto alert = tasks::check_task_budget(task); alert && alert->level == tasks::BudgetAlertLevel::Block) {
    TaskRunOutcome blocked;
    blocked.output = alert->text;
    blocked.error = std::string(kBudgetExhausted);
    tasks::notify_budget_alert(task, *alert);
    tasks::finish_run_record(guard, false, kBudgetExhausted, 0);
    return blocked;
  }

  const std::uint32_t attempts = attempt_count(task);
  const std::chrono::seconds limit = attempt_time_limit(task);
  TaskRunOutcome outcome;
  {
    tasks::RunHandle handle = tasks::register_running_run(task.id, task.priority, task.preemptible);
    const auto cancelled = [&] { return handle.control().cancelled() || base::is_cancelled(cancel); };
    for (std::uint32_t i = 1; i <= attempts; ++i) {
      if (cancelled()) {
        outcome = cancelled_outcome(english, i, 0);
        break;
      }
      const auto start = waits.now();
      const auto elapsed_ms = [&] {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(waits.now() - start).count());
      };
      const base::CancelFlag stop = base::make_cancel_flag();
      tasks::set_attempt_stop_flag(handle, stop);
      const auto outcomes = std::make_shared<OutcomeChannel>();
      AttemptThread worker;
      auto spawned = spawn_task_worker("task-" + task.id, TaskWorker{inputs, stop, outcomes, waits.attempt},
                                       worker.ended);
      if (!spawned) {
        log::error(kTarget, fmt::format("任务 `{}` 无法启动执行线程: {}", task.id, spawned.error()));
        outcome = failed_outcome(fmt::format("无法启动执行线程: {}", spawned.error()));
        break;
      }
      worker.thread = std::move(*spawned);

      if (auto arrived = waits.wait_outcome(*outcomes, limit)) {
        outcomes->close();
        worker.release();
        outcome = std::move(*arrived);
        outcome.attempt = i;
        outcome.duration_ms = elapsed_ms();
        if (cancelled()) {
          outcome = cancelled_outcome(english, i, outcome.duration_ms);
          record_attempt_checkpoint(task.id, outcome);
          break;
        }
        record_attempt_checkpoint(task.id, outcome);
        if (outcome.success || outcome.waiting_approval || i == attempts) break;
        waits.sleep(retry_back_off(i));
        continue;
      }

      stop->store(true);
      outcomes->close();
      const bool ended = waits.wait_end([&] { return worker.ended->load(); });
      worker.release();
      if (cancelled()) {
        outcome = cancelled_outcome(english, i, elapsed_ms());
        record_attempt_checkpoint(task.id, outcome);
        break;
      }
      const std::string message = timed_out_text(english, limit);
      outcome = failed_outcome(ended ? message : still_running_text(english, message), i);
      outcome.error = message;
      outcome.duration_ms = elapsed_ms();
      record_attempt_checkpoint(task.id, outcome);
      if (!ended || i == attempts) break;
      waits.sleep(retry_back_off(i));
    }
  }

  if (const auto alert = tasks::record_task_budget_usage(task, outcome.prompt_tokens, outcome.completion_tokens,
                                                         outcome.total_tokens, outcome.cost_usd))
    tasks::notify_budget_alert(task, *alert);
  tasks::finish_run_record(guard, outcome.success,
                           outcome.error ? std::optional<std::string_view>(*outcome.error) : std::nullopt,
                           outcome.attempt);
  return outcome;
}

void run_task_thread(tasks::DueTaskRun request, config::AiConfig config, tasks::TaskRunContext context,
                     std::shared_ptr<tasks::TaskCompletionChannel> completions) {
  const std::string id = request.task.id;
  const std::uint32_t depth = request.depth;
  TaskRunOutcome outcome;
  const TaskRunInputs inputs{std::move(request.task), std::move(config), std::move(context), depth,
                             std::move(request.trigger), std::move(request.upstream)};
  try {
    outcome = run_task_with_retries(inputs);
  } catch (...) {
    const std::string text = base::panic_payload_text(std::current_exception());
    log::error(kTarget, fmt::format("任务 `{}` 执行线程 panic: {}", id, text));
    outcome = panic_outcome(text);
  }
  const auto completed_at = static_cast<std::int64_t>(base::unix_now_secs());
  tasks::TaskResult result = task_result_of(outcome, completed_at);
  std::optional<std::string> note = notify_task_finished(inputs.task, inputs.config, result, tasks::enqueue_notification);
  (void)completions->send(tasks::TaskRunCompletion{id, std::move(result), depth, std::move(note)});
  governor::wake_scheduler();
}

}  // namespace zelt::scheduled_task
