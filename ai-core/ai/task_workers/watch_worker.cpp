#include "ai/task_workers/watch_worker.hpp"

#include <algorithm>
#include <atomic>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/task_workers/watch_probe.hpp"
#include "ai/task_workers/worker_pass.hpp"
#include "ai/tasks/notification_entry.hpp"
#include "ai/tasks/notification_outbox.hpp"
#include "ai/tasks/notification_outbox_worker.hpp"
#include "ai/tasks/task_events.hpp"
#include "ai/tasks/task_lock_files.hpp"
#include "ai/tasks/task_store.hpp"
#include "base/overloaded.hpp"
#include "base/paths.hpp"
#include "base/record/state_file.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"
#include "log/redaction.hpp"
#include "task-governor/scheduler_wake.hpp"

namespace zelt::task_workers {
namespace {

constexpr std::size_t kAuditOutputChars = 2000;

// What a pass sends once the states are saved.
struct PendingNotice {
  std::size_t watch = 0;  // position in the due list
  bool repaired = false;
  bool escalated = false;
  std::string message;
};

// The fix commands of `watch` run in order (blank ones skipped), each recorded in the audit file;
// the report of those that ran, masked ("" when none ran).
std::string run_watch_fixes(const ConfiguredWatch& watch) {
  std::string report;
  for (const tasks::WatchFix& fix : watch.watch.on_issue.auto_fix) {
    if (base::trim_unicode_space(fix.command).empty()) continue;
    const auto ran = run_watch_command(fix.command, configured_project_root(), fix.timeout_secs);
    // A run that did not end has no exit code; its error text is the output.
    const std::string& text = ran ? *ran : ran.error();
    const std::optional<std::int32_t> read_code = ran ? parse_exit_line(text) : std::nullopt;
    const bool has_code = read_code.has_value();
    const std::int32_t code = read_code.value_or(0);
    const bool ok = has_code && code == 0;
    const std::string exit_text = has_code ? "exit=" + std::to_string(code) : "无退出码";
    const std::string command = log::redact_json_or_text(fix.command);
    nlohmann::ordered_json line = {{"task_id", watch.task_id},
                                   {"watch_id", watch.watch_id},
                                   {"command", command},
                                   {"ok", ok},
                                   {"exit_code", nullptr},
                                   {"output", log::redact_json_or_text(tasks::truncate_chars(text, kAuditOutputChars))}};
    if (has_code) line["exit_code"] = code;
    (void)log::append_redacted_line(watch_audit_path(),
                                    line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    report += fmt::format("\n自动修复: `{}` → {} ({})", command, ok ? "成功" : "失败", exit_text);
  }
  return report.empty() ? report : log::redact_json_or_text(report);
}

tasks::WatchView new_watch_view(const std::string& id, std::int64_t now, std::string label) {
  tasks::WatchView view;
  view.id = id;
  view.next_run_at = now;
  view.last_probe = std::move(label);
  return view;
}

}  // namespace

std::filesystem::path watch_state_path() { return base::data_dir() / "ai" / "tasks" / "watch_state.json"; }
std::filesystem::path watch_audit_path() { return base::data_dir() / "ai" / "tasks" / "watch_audit.jsonl"; }

std::string watch_probe_label(const tasks::WatchProbe& probe) {
  return std::visit(base::Overloaded{
                        [](const tasks::watch_probe::Http& p) { return "http:" + p.url; },
                        [](const tasks::watch_probe::Shell& p) { return "shell:" + p.command; },
                        [](const tasks::watch_probe::ReadFile& p) { return "file:" + p.path; },
                    },
                    static_cast<const tasks::WatchProbe::variant&>(probe));
}

std::vector<ConfiguredWatch> configured_watches(const std::vector<tasks::AiTask>& tasks) {
  std::vector<ConfiguredWatch> watches;
  for (const tasks::AiTask& task : tasks) {
    if (!task.enabled || task.paused) continue;
    for (const tasks::TaskTrigger& trigger : task.triggers) {
      const auto* w = std::get_if<tasks::task_trigger::Watch>(&trigger);
      if (w == nullptr || w->issue) continue;
      const std::string id(base::trim_unicode_space(w->id));
      if (id.empty()) continue;
      if (std::any_of(watches.begin(), watches.end(), [&](const ConfiguredWatch& c) { return c.watch_id == id; }))
        continue;
      ConfiguredWatch configured{task.id, task.name, id, w->definition, task.notify_target};
      configured.watch.interval_secs = clamp_check_interval(configured.watch.interval_secs);
      configured.watch.cooldown_secs = clamp_check_cooldown(configured.watch.cooldown_secs);
      watches.push_back(std::move(configured));
    }
  }
  std::stable_sort(watches.begin(), watches.end(),
                   [](const ConfiguredWatch& a, const ConfiguredWatch& b) { return a.watch_id < b.watch_id; });
  return watches;
}

tasks::WatchStateFile load_watch_states() {
  return record::read_state_text_or_default<tasks::WatchStateFile>(watch_state_path(),
                                                                   tasks::watch_state_file_from_json);
}

Result<void> save_watch_states(tasks::WatchStateFile file) {
  return save_views_file(watch_state_path(), std::move(file), tasks::watch_state_file_to_json);
}

std::vector<tasks::WatchView> list_watches() {
  return sorted_views(load_watch_states().checks, &tasks::WatchView::id);
}

void send_watch_notification(const ConfiguredWatch& watch, std::string_view title, std::string_view body,
                             tasks::NotificationSeverity severity, bool escalated, std::int64_t now) {
  if (escalated) severity = tasks::NotificationSeverity::Critical;
  const tasks::WatchOnIssue& on_issue = watch.watch.on_issue;
  if (on_issue.notify.empty()) {
    log::warn("ai.tasks", fmt::format("Watch「{}」异常（未配置 notify）: {} — {}", watch.watch_id, title, body));
    return;
  }
  for (const tasks::NotifyChannel channel : on_issue.notify) {
    if (channel == tasks::NotifyChannel::StatusBar || channel == tasks::NotifyChannel::Log) {
      log::warn("ai.tasks", fmt::format("Watch「{}」{}: {}", watch.watch_id, title, body));
      continue;
    }
    tasks::NotificationRequest request =
        tasks::new_notification_request(channel, std::string(title), std::string(body));
    request.task_id = watch.task_id;
    request.task_name = watch.task_name;
    request.target = watch.notify_target;
    request.severity = severity;
    request.dedupe_key = fmt::format("watch:{}:{}:{}", watch.watch_id, now, tasks::notify_channel_name(channel));
    tasks::apply_notification_policy(
        request, tasks::NotificationPolicy{on_issue.ack_required, on_issue.escalate_after_secs, {}, 5});
    if (const auto queued = tasks::enqueue_notification(request); !queued)
      log::warn("ai.tasks", fmt::format("Watch 通知入队失败（{}）: {}", watch.watch_id, queued.error().message));
  }
}

WatchTickSummary run_watch_check(std::int64_t now) {
  WatchTickSummary summary;
  const auto watch_lock = tasks::try_lock_watch();
  if (!watch_lock || !*watch_lock) return summary;

  const std::vector<ConfiguredWatch> watches = configured_watches(tasks::load_task_store().tasks);
  std::vector<PlannedCheck> planned;
  for (const ConfiguredWatch& w : watches) planned.push_back({w.watch_id, w.watch.interval_secs});
  const auto scheduled = schedule_pass(&load_watch_states, &save_watch_states, &tasks::WatchView::id, planned, now,
                                       [&](const std::string& id, std::int64_t at) {
                                         const auto w = std::find_if(watches.begin(), watches.end(),
                                                                     [&](const auto& c) { return c.watch_id == id; });
                                         return new_watch_view(id, at, watch_probe_label(w->watch.probe));
                                       });
  if (!scheduled) return summary;
  const std::vector<std::size_t>& due = *scheduled;

  std::vector<WatchProbeOutcome> outcomes;
  for (const std::size_t i : due) {
    ++summary.checked;
    outcomes.push_back(run_watch_probe(watches[i].watch));
  }

  tasks::WatchStateFile states = load_watch_states();
  std::vector<PendingNotice> notices;
  for (std::size_t d = 0; d < due.size(); ++d) {
    const ConfiguredWatch& watch = watches[due[d]];
    tasks::WatchView* view = find_view(states.checks, &tasks::WatchView::id, watch.watch_id);
    if (view == nullptr) continue;
    WatchProbeOutcome outcome = std::move(outcomes[d]);
    view->last_run_at = now;
    view->last_probe = watch_probe_label(watch.watch.probe);
    view->last_ok = outcome.ok;
    view->last_error = outcome.error ? std::optional(log::redact_json_or_text(*outcome.error)) : std::nullopt;
    if (outcome.ok) {
      ++summary.ok;
      view->consecutive_issues = 0;
      continue;
    }
    ++summary.failed;
    view->consecutive_issues = count_one_more(view->consecutive_issues);
    if (!cooldown_passed(view->last_fired_at, now, watch.watch.cooldown_secs)) continue;

    std::string fix_report;
    const tasks::WatchOnIssue& on_issue = watch.watch.on_issue;
    if (on_issue.auto_fix_enabled && !on_issue.auto_fix.empty()) {
      fix_report = run_watch_fixes(watch);
      WatchProbeOutcome again = run_watch_probe(watch.watch);
      if (again.ok) {
        view->last_ok = true;
        view->consecutive_issues = 0;
        view->last_error.reset();
        view->last_fired_at = now;
        ++summary.fixed;
        notices.push_back(
            {d, true, false,
             fmt::format("自动修复后已恢复。\n原始问题: {}{}", describe_probe_outcome(outcome), fix_report)});
        continue;
      }
      again.error = again.error ? *again.error + "\n" + fix_report : std::string(base::trim_unicode_space(fix_report));
      outcome = std::move(again);
    }
    view->last_fired_at = now;
    const bool escalated =
        on_issue.escalate_after_failures != 0 && view->consecutive_issues >= on_issue.escalate_after_failures;
    notices.push_back({d, false, escalated, describe_probe_outcome(outcome) + fix_report});
  }

  {
    const auto store_lock = tasks::lock_tasks_store();
    if (!store_lock || !save_watch_states(std::move(states))) return summary;
  }

  for (const PendingNotice& notice : notices) {
    const ConfiguredWatch& watch = watches[due[notice.watch]];
    if (notice.repaired) {
      send_watch_notification(watch, "✅ Watch 自动修复成功", notice.message, tasks::NotificationSeverity::Info, false,
                              now);
      continue;
    }
    ++summary.fired;
    const std::string title = notice.escalated ? fmt::format("[升级] Watch 异常: {}", watch.task_name)
                                               : fmt::format("Watch 异常: {}", watch.task_name);
    send_watch_notification(watch, title, notice.message, watch.watch.on_issue.severity, notice.escalated, now);
    if (!watch.watch.on_issue.open_task) continue;
    tasks::notify_task_event(tasks::task_trigger::Watch{watch.watch_id, watch.watch, true, notice.message});
    governor::wake_scheduler();
  }
  if (summary.fired != 0 || summary.fixed != 0) {
    log::warn("ai.tasks", fmt::format("Watch: checked {} / failed {} / fired {} / fixed {}", summary.checked,
                                      summary.failed, summary.fired, summary.fixed));
  }
  return summary;
}

void start_watch_worker() {
  static std::atomic<bool> started{false};
  start_worker_thread(started, kWatchThreadName, "Watch worker 启动失败",
                      [](std::int64_t now) { (void)run_watch_check(now); });
}

}  // namespace zelt::task_workers
