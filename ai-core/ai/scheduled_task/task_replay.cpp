#include "ai/scheduled_task/task_replay.hpp"

#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "ai/config_store/config_store.hpp"
#include "ai/tasks/replay_record.hpp"
#include "ai/tasks/run_record.hpp"
#include "ai/tasks/run_registry.hpp"
#include "base/thread_name.hpp"
#include "base/time.hpp"
#include "base/uuid.hpp"

namespace zelt::scheduled_task {
namespace {

std::mutex replays_mu;
std::set<std::string, std::less<>>& replays_in_progress() {  // guarded by replays_mu
  static auto* ids = new std::set<std::string, std::less<>>();
  return *ids;
}

std::unexpected<Error> refuse(std::string text) { return std::unexpected(Error(std::move(text))); }

std::int64_t replay_now() { return static_cast<std::int64_t>(base::unix_now_secs()); }

}  // namespace

tasks::AiTask replayed_task(tasks::AiTask snapshot, std::string_view replay_id, bool allow_write) {
  tasks::AiTask task = std::move(snapshot);
  task.id = std::string(replay_id);
  task.name = "回放: " + task.name;
  task.recent_results.clear();
  task.budget = tasks::TaskBudget{};
  if (!allow_write) {
    task.run_policy = tasks::default_task_run_policy();
    task.prompt = fmt::format("{}\n{}", kReplayReadOnlyNotice, task.prompt);
  }
  return task;
}

std::string new_replay_id() {
  std::string id = "replay-";
  for (const char c : base::uuid_v4())
    if (c != '-') id += c;
  return id;
}

Result<std::string> start_task_replay(std::string_view source_run_id, bool allow_write, RunWaits waits) {
  auto record = tasks::find_task_run(source_run_id);
  if (!record) return refuse("运行记录不存在或已被保留策略清理");
  if (!record->task_snapshot) return refuse("该历史运行没有任务快照（P2e 之前的运行无法回放）");
  if (tasks::is_task_running(record->task_id)) return refuse("原任务当前正在运行，暂不能回放");
  {
    std::lock_guard lock(replays_mu);
    if (!replays_in_progress().emplace(source_run_id).second) return refuse("该运行已有回放在执行中");
  }
  const std::string replay_id = new_replay_id();
  ReplayJob job{replayed_task(std::move(*record->task_snapshot), replay_id, allow_write),
                fmt::format("replay:{}", source_run_id),
                std::move(record->upstream.outputs),
                replay_id,
                std::string(source_run_id),
                record->task_id,
                record->task_name,
                allow_write,
                replay_now(),
                std::move(waits)};
  try {
    std::thread([job = std::move(job)]() mutable {
      base::name_this_thread("task-replay");
      const std::string source = job.source_run_id;
      bool ended = false;
      run_thread_guarded("task-replay", [&] {
        run_task_replay(std::move(job));
        ended = true;
      });
      // A replay that threw still leaves the set, so the run can be replayed again.
      if (!ended) finish_replay_mark(source);
    }).detach();
  } catch (const std::system_error& e) {
    finish_replay_mark(source_run_id);
    return refuse(fmt::format("回放线程启动失败: {}", e.what()));
  }
  return replay_id;
}

void run_task_replay(ReplayJob job) {
  TaskRunInputs inputs{std::move(job.task), config_store::current_ai_config(), std::nullopt, 0, std::move(job.trigger),
                       std::move(job.upstream)};
  const TaskRunOutcome outcome = run_task_with_retries(inputs, {}, job.waits);
  tasks::append_replay_record(tasks::ReplayRecord{job.replay_id, job.source_run_id, job.task_id, job.task_name,
                                                  job.allow_write, job.started_at, replay_now(), outcome.success,
                                                  outcome.output, outcome.error});
  finish_replay_mark(job.source_run_id);
}

void finish_replay_mark(std::string_view source_run_id) {
  std::lock_guard lock(replays_mu);
  auto& ids = replays_in_progress();
  if (const auto it = ids.find(source_run_id); it != ids.end()) ids.erase(it);
}

}  // namespace zelt::scheduled_task
