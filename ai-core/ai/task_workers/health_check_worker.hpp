// The health-check worker: one thread per process, "health-check", that every 15 s requests the
// due addresses of the active tasks' `health_check` triggers, keeps a view per address in
// `ai/tasks/health_checks.json`, and when an address has failed `failure_threshold` times in a
// row outside its cooldown records a health-check event and wakes the scheduler, so that the task
// that declared it runs. Health checks of local services are the point, so addresses are not
// held to public ones; they come only from the stored tasks.
//
// A pass holds `tasks.health.lock` throughout (another holder makes it return all zeros) and
// `tasks.json.lock` around the scheduling step and around the update and save; never while
// requesting or recording events. Any thread may run a pass; it blocks for as long as its
// requests run (at most 60 s each).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tasks/ai_task.hpp"
#include "ai/tasks/health_check_view.hpp"
#include "base/error.hpp"

namespace zelt::task_workers {

using HealthTickSummary = tasks::HealthCheckRunSummary;

inline constexpr std::string_view kHealthCheckThreadName = "health-check";

// One check found for a pass, its values held within their limits.
struct ConfiguredHealthCheck {
  std::string url;                // trimmed; the key of the check
  std::uint64_t interval_secs = 0;  // 5..86400
  std::uint64_t timeout_secs = 0;   // 1..60
  std::uint64_t cooldown_secs = 0;  // at most 86400
  std::optional<std::uint16_t> expected_status;
  std::uint32_t failure_threshold = 0;  // 1..100
};

struct HealthProbeOutcome {
  std::optional<std::string> error;
  std::optional<std::uint16_t> status;  // set when a response came
  bool ok = false;
  bool operator==(const HealthProbeOutcome&) const = default;
};

// `ai/tasks/health_checks.json` in the data directory.
std::filesystem::path health_checks_path();

// The checks of the enabled, unpaused tasks of `tasks`, in store order: the first trigger of each
// trimmed, non-blank address wins, event copies (`ok` set) are left out; ordered by address.
std::vector<ConfiguredHealthCheck> configured_health_checks(const std::vector<tasks::AiTask>& tasks);

// One GET of the check's address with its time-out, no headers of its own, the body never read:
// healthy when the status is the expected one, else any 2xx ("HTTP {S}" otherwise). A scheme other
// than http:// or https://, or a transport failure (its text masked), is unhealthy with no status.
HealthProbeOutcome probe_health_url(const ConfiguredHealthCheck& check);

// As load_watch_states and save_watch_states, for `health_checks.json`.
tasks::HealthStateFile load_health_checks();
Result<void> save_health_checks(tasks::HealthStateFile file);
// The stored views sorted by address; no lock.
std::vector<tasks::HealthCheckView> list_health_checks();

// One pass at `now` (Unix seconds). Never fails: lock and save failures end it early with the
// counts so far and without events.
HealthTickSummary run_health_checks(std::int64_t now);

// Starts the "health-check" thread once per process (passes only while `enabled` is on); later
// calls do nothing.
void start_health_check_worker();

}  // namespace zelt::task_workers
