// The runs that outside automation starts through the hook API, and the process-wide job table
// that follows them. A run is a task record built from the request (never stored in the task
// store) that goes through the scheduled tasks' runner on an unnamed thread of its own: either
// the request waits for it (at most 300 s), or it becomes a background job that the caller polls
// and may abort. Jobs live in memory only; a run that passes its checks an hour or more after a
// job was registered removes that job.
//
// The table is one map behind one mutex, held only for single look-ups and updates, never while
// a run or a wait goes on. Every function here may be called from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "agent/server/hook_api/hook_run_request.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/scheduled_task/task_attempt.hpp"
#include "ai/scheduled_task/task_run_outcome.hpp"
#include "ai/tasks/ai_task.hpp"
#include "base/cancel_flag.hpp"
#include "base/channel.hpp"

namespace zelt::hook_api {

// The source label of every hook run, as the task runner and the task record carry it.
inline constexpr std::string_view kHookSource = "hook_api";
// The longest a waiting run holds its request, and the shortest wait.
inline constexpr std::chrono::seconds kSyncWaitCap{300};
inline constexpr std::chrono::seconds kSyncWaitFloor{30};
// The age at which a job is removed by the next run that passes its checks.
inline constexpr std::chrono::seconds kHookJobLifetime{3600};

// Progress lines of a job.
inline constexpr std::string_view kProgressQueued = "🧠 排队中…";
inline constexpr std::string_view kProgressRunning = "🔄 执行中…";
inline constexpr std::string_view kProgressSyncRunning = "🔄 同步执行中…";
inline constexpr std::string_view kProgressCancelling = "⏹ 正在取消…";
inline constexpr std::string_view kProgressCancelled = "⏹ 已取消";
inline constexpr std::string_view kProgressTimedOut = "⏹ 已取消（超时）";

// Refusals and end texts of runs and aborts.
inline constexpr std::string_view kEmptyPrompt = "prompt 不能为空";
inline constexpr std::string_view kSyncHookDisabled = "automation_hook 未启用";
inline constexpr std::string_view kAsyncHookDisabled = "automation_hook 未启用（配置 automation_hook.enabled）";
inline constexpr std::string_view kCancelled = "已取消";
inline constexpr std::string_view kUnknownJob = "job 不存在或已过期";
// The abort's refusal when the table cannot be read. A C++ mutex is never left unusable by a
// thread that failed while holding it, so no abort gives it; kept as the documented text.
inline constexpr std::string_view kInternalError = "内部错误";

using HookClock = std::chrono::steady_clock;

namespace hook_job_status {
struct Pending {};
struct Running {};
struct Finished {
  scheduled_task::TaskRunOutcome outcome;
};
struct Error {
  std::string text;
};
}  // namespace hook_job_status

// Where a job stands; the job view names them "pending", "running", "done" (a successful
// Finished), "failed" (an unsuccessful one) and "error".
using HookJobStatus = std::variant<hook_job_status::Pending, hook_job_status::Running, hook_job_status::Finished,
                                   hook_job_status::Error>;

struct HookJob {
  std::string name;
  std::optional<std::string> progress;
  HookJobStatus status;
  HookClock::time_point created;
  // Shared with the job's thread and its task run; only ever set.
  base::CancelFlag cancel;
};

// How the caller was admitted: with a credential (the hook token, the admin token or a live web
// session), or only as a loopback program on a server without tokens. Only a credential lets the
// request widen a run to every tool.
enum class HookCaller { Credentialed, LoopbackOnly };

using HookOutcomeChannel = base::Channel<scheduled_task::TaskRunOutcome>;

// The clock, the waits, the thread start and the run body of hook runs; empty members take the
// real ones (the steady clock, a wait on the channel, a detached unnamed thread, the scheduled
// tasks' run_task_with_retries). Tests hold a run on a gate or move the clock.
struct HookRunWaits {
  std::function<HookClock::time_point()> now;
  // Waits at most `limit` for the waiting run's outcome; nothing when none came (the worker ended
  // without one, or the time was up).
  std::function<std::optional<scheduled_task::TaskRunOutcome>(HookOutcomeChannel& outcomes, std::chrono::seconds limit)>
      wait_outcome;
  // Starts `body` on a new thread that nobody joins; the operating system's error when it cannot.
  std::function<std::expected<void, std::string>(std::function<void()> body)> start_thread;
  std::function<scheduled_task::TaskRunOutcome(const scheduled_task::TaskRunInputs& inputs,
                                               const base::CancelFlag& cancel)>
      run;
};

// The task of one run: id `job_id`, the request's trimmed `name` or "Hook {job_id}", its agent,
// untrimmed prompt, notifications and workflow, `timeout_secs` at least 30, `max_retries` at least
// 1, source "hook_api", a 60-minute interval, enabled, preemptible, normal priority, catch-up skip;
// everything else empty. The policy: when the request's `allow_all_tools` (else the settings'
// `default_allow_all_tools`) holds, every tool without approval in an isolated worktree; else the
// request's `run_policy`. A LoopbackOnly caller cannot widen the run beyond the settings' default:
// its `allow_all_tools` true and a policy of its own that allows all tools count only when the
// default allows every tool.
tasks::AiTask hook_task_from_request(const HookRunRequest& request, std::string_view job_id,
                                     const config::AutomationHookSettings& settings, HookCaller caller);

// Registers a background job ("hook-" and a v4 UUID, Pending, "🧠 排队中…") and starts its
// thread; returns the id at once. Fails with "prompt 不能为空", the disabled text, or the thread
// start's error (the job is dropped then).
std::expected<std::string, std::string> start_hook_job(const HookRunRequest& request, HookCaller caller,
                                                       const HookRunWaits& waits = {});

// Registers a waiting run ("hook-sync-…", Running, "🔄 同步执行中…"), starts its thread and waits
// `timeout_secs` within 30..300 s for its outcome, which it records (finish_hook_job) and returns.
// When the wait expires the run is cancelled, its late outcome dropped, the job left as Error
// "同步等待超时（{secs}s）" with "⏹ 已取消（超时）", and that text is the failure. Blocks its
// caller: never call it on a network thread.
std::expected<scheduled_task::TaskRunOutcome, std::string> run_hook_sync(const HookRunRequest& request,
                                                                         HookCaller caller,
                                                                         const HookRunWaits& waits = {});

// Sets the cancel flag of job `job_id` (exact id) and marks a Pending or Running job "⏹ 正在取消…";
// the run itself reports the cancellation. "job 不存在或已过期" for an unknown id.
std::expected<void, std::string> abort_hook_job(std::string_view job_id);

// Records a finished run: the task's notifications get the result (their failures ignored), then
// a job still in the table becomes Finished without progress, or Error "已取消" with "⏹ 已取消"
// when it was aborted and the run did not succeed.
void finish_hook_job(std::string_view job_id, const scheduled_task::TaskRunOutcome& outcome,
                     const tasks::AiTask& task, const config::AiConfig& config);

// Removes every job registered `kHookJobLifetime` or longer before `now`.
void prune_hook_jobs(HookClock::time_point now);

// The status object of job `job_id` (exact id), keys in byte order: job_id, name, status,
// progress (null when none), age_secs (whole seconds before `now`), and for a finished run
// success, output, duration_ms, tools_used, tools_rejected and the outcome's error when it has
// one; for an Error its text as error. Nothing for an unknown id.
std::optional<nlohmann::json> hook_job_view(std::string_view job_id, HookClock::time_point now = HookClock::now());

// The number of jobs in the table.
std::size_t hook_job_count();

// What the thread of a waiting run is handed: its own copies of the task and the configuration,
// the job's cancel flag and the sending end of the channel the request waits on.
struct HookSyncJob {
  tasks::AiTask task;
  config::AiConfig config;
  base::CancelFlag cancel;
  std::shared_ptr<HookOutcomeChannel> outcomes;
};

// What the thread of a background job is handed.
struct HookAsyncJob {
  std::string job_id;
  tasks::AiTask task;
  config::AiConfig config;
  base::CancelFlag cancel;
};

// The body of a waiting run's thread: "已取消" without running when the flag is already set, else
// the run (the budget gate with its "budget exhausted" block and alert, the attempts, the usage)
// under the cancel flag; sends one outcome (dropped when nobody waits) and closes the channel.
// Never touches the job table.
void run_hook_sync_job(HookSyncJob job, const HookRunWaits& waits = {});

// The body of a background job's thread: the job Running with "🔄 执行中…"; Error "已取消" without
// running when the flag is already set; else the run and finish_hook_job. A job removed meanwhile
// is skipped in the table; the run still goes ahead.
void run_hook_async_job(HookAsyncJob job, const HookRunWaits& waits = {});

}  // namespace zelt::hook_api
