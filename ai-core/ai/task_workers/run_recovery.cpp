#include "ai/task_workers/run_recovery.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "ai/config_store/config_store.hpp"
#include "ai/tasks/notification_entry.hpp"
#include "ai/tasks/notification_outbox.hpp"
#include "ai/tasks/run_record.hpp"
#include "ai/tasks/task_checkpoint.hpp"
#include "ai/tasks/task_lock_files.hpp"
#include "ai/tasks/task_store.hpp"
#include "base/platform/process_table.hpp"
#include "log/log.hpp"
#include "task-governor/quota_broker.hpp"

namespace zelt::task_workers {
namespace {

using tasks::RunStatus;

constexpr std::string_view kFinishedBefore = "进程重启前已完成，已按已完成恢复";
constexpr std::string_view kNoCheckpointError = "进程重启且没有检查点，无法自动续跑";
constexpr std::string_view kNoCheckpointNotice = "任务在重启时中断，且没有检查点";
constexpr std::string_view kCheckpointError = "进程重启，任务中断（检查点可续跑）";
constexpr std::string_view kCheckpointNotice = "任务在重启时中断，已暂停；检查点可续跑";

// Whether the run of `record` may still be going on: a foreign host's run until its record is
// stale, else while its pid names a living agent process (a pid that a reboot handed to another
// program does not keep a dead run "running" for ever).
bool run_may_be_alive(const tasks::RunRecord& record, const std::string& host, std::int64_t now) {
  if (!record.host.empty() && !host.empty() && record.host != host)
    return now - record.updated_at < kForeignRunStaleSecs;
  return governor::process_alive(record.pid) && platform::pid_is_agent(record.pid);
}

// Whether the run started after everything the task has recorded: then it was cut short.
bool run_was_interrupted(const tasks::RunRecord& record, const tasks::AiTask& task) {
  const auto history = tasks::read_task_run_history(task.id, 1);
  const std::int64_t newest = history.empty() ? 0 : history.front().completed_at;
  if (record.started_at <= newest) return false;
  if (task.last_run_at) return record.started_at > *task.last_run_at;
  return record.started_at >= 1;
}

// A dead run to tell its owner about.
struct OwnerNotice {
  tasks::RunRecord record;
  bool checkpoint = false;
  std::optional<tasks::AiTask> task;
};

void notify_owner(const OwnerNotice& notice, bool english) {
  const std::string& name = notice.record.task_name;
  const std::string& run = notice.record.run_id;
  std::string title, body;
  if (english) {
    title = notice.checkpoint ? fmt::format("Task \"{}\" was interrupted by restart and paused", name)
                              : fmt::format("Task \"{}\" was interrupted by restart", name);
    body = notice.checkpoint
               ? fmt::format("Task {} (run {}) was still running when zelt-agent restarted; it is marked interrupted "
                             "and paused.\nA checkpoint is retained; resume/run now from the task center to continue.",
                             name, run)
               : fmt::format("Task {} (run {}) was still running when zelt-agent restarted and had no checkpoint; it "
                             "is marked failed.\nReview its history before running it again.",
                             name, run);
  } else {
    title = notice.checkpoint ? fmt::format("任务「{}」在重启时中断，已暂停", name)
                              : fmt::format("任务「{}」在重启时中断", name);
    body = notice.checkpoint
               ? fmt::format("任务 {}（run {}) 在 zelt-agent 重启时仍在运行，已标记中断并暂停。\n检查点保留，可在任务中心恢复/立即运行续跑。",
                             name, run)
               : fmt::format("任务 {}（run {}) 在 zelt-agent 重启时仍在运行，但没有检查点，已标记失败。\n请检查任务历史后决定是否重新运行。",
                             name, run);
  }
  const std::vector<tasks::NotifyChannel> channels =
      notice.task ? notice.task->notify : std::vector<tasks::NotifyChannel>{tasks::NotifyChannel::Log};
  for (const tasks::NotifyChannel channel : channels) {
    if (channel == tasks::NotifyChannel::StatusBar || channel == tasks::NotifyChannel::Log) {
      log::warn("ai.tasks", fmt::format("{} — {}", title, body));
      continue;
    }
    tasks::NotificationRequest request = tasks::new_notification_request(channel, title, body);
    request.severity = notice.checkpoint ? tasks::NotificationSeverity::Warning : tasks::NotificationSeverity::Critical;
    request.target = notice.task ? notice.task->notify_target : std::nullopt;
    tasks::set_notification_task(request, notice.record.task_id, notice.record.task_name);
    request.dedupe_key = fmt::format("run-recovery:{}:{}:{}", notice.record.task_id, notice.record.run_id,
                                     tasks::notify_channel_name(channel));
    if (auto queued = tasks::enqueue_notification(request); !queued)
      log::warn("ai.tasks", fmt::format("重启恢复通知入队失败: {}", queued.error().message));
  }
}

}  // namespace

std::vector<RunRecoveryNotice> recover_interrupted_runs(const base::WallClock& clock) {
  std::vector<RunRecoveryNotice> notices;
  auto lock = tasks::try_lock_recovery();
  if (!lock || !*lock) return notices;
  tasks::remove_stale_run_files();
  std::vector<tasks::RunRecord> running = tasks::list_task_runs();
  std::erase_if(running, [](const tasks::RunRecord& r) { return r.status != RunStatus::Running; });
  if (running.empty()) return notices;

  const auto now = static_cast<std::int64_t>(base::unix_secs_at(clock()));
  const tasks::AiTaskStore store = tasks::load_task_store();
  const std::string host = governor::local_host_name();
  std::vector<OwnerNotice> owners;
  std::set<std::string, std::less<>> to_pause;
  for (const tasks::RunRecord& record : running) {
    if (run_may_be_alive(record, host, now)) continue;
    const tasks::AiTask* task = tasks::find_task_by_id(store.tasks, record.task_id);
    if (task != nullptr && !run_was_interrupted(record, *task)) {
      tasks::discard_task_checkpoint(record.task_id);  // the idempotency journal goes with it
      tasks::finish_task_run(record, RunStatus::Completed, std::nullopt, false, std::nullopt);
      notices.push_back({record.run_id, record.task_id, record.task_name, RunStatus::Completed, false,
                         std::string(kFinishedBefore)});
      continue;
    }
    const bool checkpoint = tasks::load_task_checkpoint(record.task_id).has_value();
    if (checkpoint) {
      tasks::finish_task_run(record, RunStatus::Interrupted, kCheckpointError, true, std::nullopt);
      if (task != nullptr && task->enabled && !task->paused) to_pause.insert(record.task_id);
      notices.push_back({record.run_id, record.task_id, record.task_name, RunStatus::Interrupted, true,
                         std::string(kCheckpointNotice)});
    } else {
      tasks::finish_task_run(record, RunStatus::Failed, kNoCheckpointError, false, std::nullopt);
      notices.push_back({record.run_id, record.task_id, record.task_name, RunStatus::Failed, false,
                         std::string(kNoCheckpointNotice)});
    }
    owners.push_back({record, checkpoint, task ? std::optional<tasks::AiTask>(*task) : std::nullopt});
  }

  if (!to_pause.empty()) {
    // The pause lands on a fresh load under one hold of the store lock, so an edit made since the
    // pass read the store is kept; the store is written only when a task was paused.
    tasks::AiTaskStore current = store;
    (void)tasks::change_task_store(current, [&](tasks::AiTaskStore& fresh) {
      bool paused = false;
      for (tasks::AiTask& task : fresh.tasks) {
        if (!to_pause.contains(task.id) || !task.enabled || task.paused) continue;
        task.paused = true;
        paused = true;
      }
      return paused;
    });
  }

  if (!owners.empty()) {
    const bool english = config_store::current_ai_config().prompt_language == config::PromptLanguage::En;
    for (const OwnerNotice& owner : owners) notify_owner(owner, english);
  }
  if (!notices.empty()) log::info("ai.tasks", fmt::format("重启恢复：处理 {} 条运行记录", notices.size()));
  return notices;
}

}  // namespace zelt::task_workers
