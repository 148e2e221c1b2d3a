// The explicit "now" that prompts carry, since models do not know the current date: a section
// for the system prompt and inbound messages, and a one-line stamp for scheduled task runs, each
// in Chinese or English by the session's language flag. Pure; any thread.
#pragma once

#include <chrono>
#include <string>

#include "base/time.hpp"

namespace zelt::session {

// A local calendar date and time of day with the UTC offset it was read at.
struct LocalDateTime {
  std::chrono::local_seconds time;
  std::chrono::seconds utc_offset{0};  // local time minus UTC; east of Greenwich is positive
  bool operator==(const LocalDateTime&) const = default;
};

// `when` in the machine's local time zone, whole seconds (a fraction before the epoch belongs to
// the second below).
LocalDateTime local_date_time_at(base::WallTime when);

// The "## 当前时间" / "## Current time" section: date, time, weekday, the zone as "UTC+8:00" and
// the year, with the instructions on scheduling and on trusting this moment.
std::string format_now_for_prompt(const LocalDateTime& now, bool english);

// The stamp of a scheduled run: "【执行时刻】…" / "[Run time] …" with date, time, weekday and year.
std::string format_run_time_line(const LocalDateTime& now, bool english);

}  // namespace zelt::session
