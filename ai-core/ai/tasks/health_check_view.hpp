// The running state of the health-check triggers, as the health-check worker keeps it in
// `health_checks.json` (one view per checked address) and the tasks interface lists it. The worker
// takes a file that is missing or does not read as empty state; the reader only fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::tasks {

// In the array form all eight values must be given, the optional ones as null or a value; a short
// array's error counts the elements given.
struct HealthCheckView {
  std::string url;  // the checked address; names the entry
  std::int64_t next_run_at = 0;
  std::optional<std::int64_t> last_run_at;
  std::optional<bool> last_ok;
  std::optional<std::uint16_t> last_status;  // the HTTP status of the last check
  std::optional<std::string> last_error;
  std::uint32_t consecutive_failures = 0;  // 0 after a check that succeeded
  std::optional<std::int64_t> last_fired_at;  // when a failure last raised an event
  bool operator==(const HealthCheckView&) const = default;
};
constexpr auto record_fields(record::of<HealthCheckView>) {
  using V = HealthCheckView;
  return record::describe<V>(
      "HealthCheckView", record::field("url", &V::url), record::field("next_run_at", &V::next_run_at),
      record::field("last_run_at", &V::last_run_at), record::field("last_ok", &V::last_ok),
      record::field("last_status", &V::last_status), record::field("last_error", &V::last_error),
      record::field("consecutive_failures", &V::consecutive_failures),
      record::field("last_fired_at", &V::last_fired_at))
      .with(record::LengthCount::elements_read);
}

// The whole of `health_checks.json`; both keys may be missing, so a short array never fails.
struct HealthStateFile {
  std::uint32_t version = 0;  // the worker writes 1
  std::vector<HealthCheckView> checks;
  bool operator==(const HealthStateFile&) const = default;
};
constexpr auto record_fields(record::of<HealthStateFile>) {
  using F = HealthStateFile;
  return record::describe<F>("HealthStateFile", record::defaults, record::field("version", &F::version),
                             record::field("checks", &F::checks));
}

// The counts a run of every health check at once reports (the tasks interface's reply); only
// written, every key always.
struct HealthCheckRunSummary {
  std::uint64_t checked = 0;
  std::uint64_t ok = 0;
  std::uint64_t failed = 0;
  std::uint64_t fired = 0;  // failures that raised a trigger event
  bool operator==(const HealthCheckRunSummary&) const = default;
};
constexpr auto record_fields(record::of<HealthCheckRunSummary>) {
  using S = HealthCheckRunSummary;
  return record::describe<S>("HealthCheckRunSummary", record::defaults, record::field("checked", &S::checked),
                             record::field("ok", &S::ok), record::field("failed", &S::failed),
                             record::field("fired", &S::fired));
}

// The field position of a view's key, or 8 for any other key (skipped with its value).
std::size_t health_check_view_field_from_str(std::string_view key);

// The whole text of a health_checks.json; only white space may follow the record.
Result<HealthStateFile> health_state_file_from_json(std::string_view text);

// The text of a health_checks.json: indented by two spaces, every key of every view written.
std::string health_state_file_to_json(const HealthStateFile& file);

}  // namespace zelt::tasks
