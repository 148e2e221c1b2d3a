#include "ai/task_workers/health_check_worker.hpp"

#include <algorithm>
#include <atomic>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "ai/task_workers/watch_probe.hpp"
#include "ai/task_workers/worker_pass.hpp"
#include "ai/tasks/task_events.hpp"
#include "ai/tasks/task_lock_files.hpp"
#include "ai/tasks/task_store.hpp"
#include "base/paths.hpp"
#include "base/record/state_file.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"
#include "log/redaction.hpp"
#include "task-governor/scheduler_wake.hpp"

namespace zelt::task_workers {
namespace {

std::optional<std::string> masked(const std::optional<std::string>& text) {
  return text ? std::optional(log::redact_json_or_text(*text)) : std::nullopt;
}

}  // namespace

std::filesystem::path health_checks_path() { return base::data_dir() / "ai" / "tasks" / "health_checks.json"; }

std::vector<ConfiguredHealthCheck> configured_health_checks(const std::vector<tasks::AiTask>& tasks) {
  std::vector<ConfiguredHealthCheck> checks;
  for (const tasks::AiTask& task : tasks) {
    if (!task.enabled || task.paused) continue;
    for (const tasks::TaskTrigger& trigger : task.triggers) {
      const auto* h = std::get_if<tasks::task_trigger::HealthCheck>(&trigger);
      if (h == nullptr || h->ok) continue;
      const std::string url(base::trim_unicode_space(h->url));
      if (url.empty()) continue;
      if (std::any_of(checks.begin(), checks.end(), [&](const ConfiguredHealthCheck& c) { return c.url == url; }))
        continue;
      checks.push_back(ConfiguredHealthCheck{url, clamp_check_interval(h->interval_secs),
                                             clamp_probe_timeout(h->timeout_secs, kProbeHttpTimeoutMaxSecs),
                                             clamp_check_cooldown(h->cooldown_secs), h->expected_status,
                                             std::clamp<std::uint32_t>(h->failure_threshold, 1, 100)});
    }
  }
  std::stable_sort(checks.begin(), checks.end(),
                   [](const ConfiguredHealthCheck& a, const ConfiguredHealthCheck& b) { return a.url < b.url; });
  return checks;
}

HealthProbeOutcome probe_health_url(const ConfiguredHealthCheck& check) {
  HealthProbeOutcome outcome;
  const ProbeResponse response = get_probe_response(check.url, check.timeout_secs, false);
  if (!response.status) {
    outcome.error = log::redact_json_or_text(response.error);
    return outcome;
  }
  const std::uint16_t status = *response.status;
  outcome.status = status;
  outcome.ok = check.expected_status ? status == *check.expected_status : status >= 200 && status <= 299;
  if (!outcome.ok) outcome.error = fmt::format("HTTP {}", status);
  return outcome;
}

tasks::HealthStateFile load_health_checks() {
  return record::read_state_text_or_default<tasks::HealthStateFile>(health_checks_path(),
                                                                    tasks::health_state_file_from_json);
}

Result<void> save_health_checks(tasks::HealthStateFile file) {
  return save_views_file(health_checks_path(), std::move(file), tasks::health_state_file_to_json);
}

std::vector<tasks::HealthCheckView> list_health_checks() {
  return sorted_views(load_health_checks().checks, &tasks::HealthCheckView::url);
}

HealthTickSummary run_health_checks(std::int64_t now) {
  HealthTickSummary summary;
  const auto health_lock = tasks::try_lock_health();
  if (!health_lock || !*health_lock) return summary;

  const std::vector<ConfiguredHealthCheck> checks = configured_health_checks(tasks::load_task_store().tasks);
  std::vector<PlannedCheck> planned;
  for (const ConfiguredHealthCheck& c : checks) planned.push_back({c.url, c.interval_secs});
  const auto scheduled = schedule_pass(&load_health_checks, &save_health_checks, &tasks::HealthCheckView::url,
                                       planned, now, [](const std::string& url, std::int64_t at) {
                                         tasks::HealthCheckView view;
                                         view.url = url;
                                         view.next_run_at = at;
                                         return view;
                                       });
  if (!scheduled) return summary;
  const std::vector<std::size_t>& due = *scheduled;

  std::vector<HealthProbeOutcome> outcomes;
  for (const std::size_t i : due) {
    ++summary.checked;
    outcomes.push_back(probe_health_url(checks[i]));
  }

  std::vector<tasks::TaskEvent> events;
  {
    const auto store_lock = tasks::lock_tasks_store();
    if (!store_lock) return summary;
    tasks::HealthStateFile states = load_health_checks();
    for (std::size_t d = 0; d < due.size(); ++d) {
      const ConfiguredHealthCheck& check = checks[due[d]];
      const HealthProbeOutcome& outcome = outcomes[d];
      tasks::HealthCheckView* view = find_view(states.checks, &tasks::HealthCheckView::url, check.url);
      if (view == nullptr) continue;
      view->last_run_at = now;
      view->last_ok = outcome.ok;
      view->last_status = outcome.status;
      view->last_error = masked(outcome.error);
      if (outcome.ok) {
        ++summary.ok;
        view->consecutive_failures = 0;
        continue;
      }
      ++summary.failed;
      view->consecutive_failures = count_one_more(view->consecutive_failures);
      if (view->consecutive_failures < check.failure_threshold ||
          !cooldown_passed(view->last_fired_at, now, check.cooldown_secs))
        continue;
      view->last_fired_at = now;
      ++summary.fired;
      events.push_back(tasks::task_trigger::HealthCheck{check.url, check.interval_secs, check.timeout_secs,
                                                        check.failure_threshold, check.expected_status,
                                                        check.cooldown_secs, false, outcome.status,
                                                        masked(outcome.error)});
    }
    if (!save_health_checks(std::move(states))) return summary;
  }

  for (tasks::TaskEvent& event : events) tasks::notify_task_event(std::move(event));
  if (summary.fired != 0) {
    governor::wake_scheduler();
    log::warn("ai.tasks", fmt::format("健康检查触发 {} 个任务（checked {} / failed {}）", summary.fired,
                                      summary.checked, summary.failed));
  }
  return summary;
}

void start_health_check_worker() {
  static std::atomic<bool> started{false};
  start_worker_thread(started, kHealthCheckThreadName, "健康检查 worker 启动失败",
                      [](std::int64_t now) { (void)run_health_checks(now); });
}

}  // namespace zelt::task_workers
