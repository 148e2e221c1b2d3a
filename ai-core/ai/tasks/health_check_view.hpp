// The running state of one health-check trigger, as the health-check worker keeps it (one per
// checked address) and the tasks interface lists it. In the array form all eight values must be
// given, the optional ones as null or a value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/record/record.hpp"

namespace zelt::tasks {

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
      record::field("last_fired_at", &V::last_fired_at));
}

}  // namespace zelt::tasks
