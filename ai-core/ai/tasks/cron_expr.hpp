// Cron expressions of task schedules: six or seven blank-separated fields (seconds, minutes,
// hours, days of month, months, days of week, optionally years). Each field takes "*", "?",
// numbers, ranges "a-b", lists "a,b" and steps "/n"; days of week count 1 = Sunday … 7 =
// Saturday and take English names (three letters, full, "tues", "thurs"), months take English
// names too, years run 1970-2100. A day must match both the day-of-month and the day-of-week
// field. Any fault gives "Invalid cron expression.".
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/error.hpp"

namespace date {
class time_zone;
}

namespace zelt::tasks {

inline constexpr const char* kInvalidCronExpression = "Invalid cron expression.";

struct CronExpr {
  std::bitset<60> seconds, minutes;
  std::bitset<24> hours;
  std::bitset<32> days_of_month;  // 1-31
  std::bitset<13> months;         // 1-12
  std::bitset<8> days_of_week;    // 1 = Sunday … 7 = Saturday
  std::bitset<131> years;         // offset from 1970
  bool operator==(const CronExpr&) const = default;
};

inline constexpr int kCronFirstYear = 1970;
inline constexpr int kCronLastYear = 2100;

Result<CronExpr> parse_cron_expr(std::string_view text);

// The first occurrence strictly after `after` (Unix seconds), evaluated in the time zone named
// `zone` (of the system's time-zone database), or none before the end of 2100. A local time that
// a daylight-saving gap skips does not occur; one that repeats occurs at its earlier instant.
std::optional<std::int64_t> cron_next_after(const CronExpr& cron, std::int64_t after, const date::time_zone& zone);

}  // namespace zelt::tasks
