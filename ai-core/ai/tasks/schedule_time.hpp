// When a schedule runs next, in its time zone, and how it reads: the next-run computation every
// creation, edit, resume and finished run uses, the zone resolution and label, the one-line text
// shown to users and the model, the cron normalisation and the schedule's debug text. Zones come
// from the system's time-zone database; the server's local zone can be set for tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ai/tasks/task_schedule.hpp"
#include "base/error.hpp"

namespace zelt::tasks {

// A resolved schedule zone: the server's local zone, or a zone of the database by name.
struct ScheduleZone {
  std::string name;  // the database name (the local zone's too)
  bool server_local = false;
  bool operator==(const ScheduleZone&) const = default;
};

// Sets the zone that counts as the server's local zone (a database name); none restores the
// system's own. For tests; any thread, but not while next-run times are being computed.
void set_server_local_zone(std::optional<std::string> zone_name);

// Resolves a schedule's `timezone`: absent, blank or "local" (any case) is the server's zone; an
// exact database name; else a fixed whole-hour offset such as "+8", "+08:00", "-0500" or "8".
// Fails with the user-facing texts for unreadable, half-hour or unsupported offsets.
Result<ScheduleZone> parse_schedule_timezone(const std::optional<std::string>& timezone);

// The zone part of a schedule's description, from the stored text as it is.
std::string schedule_timezone_label(const std::optional<std::string>& timezone);

// The next run strictly after `t` (Unix seconds); never fails: an unresolvable zone falls back
// to the server's zone and an unusable cron expression to a retry a day later, each with a WARN
// line under "ai.tasks".
std::int64_t next_run_at(const TaskSchedule& schedule, std::int64_t t);

// The first next run of a task created now.
std::int64_t initial_next_run_at(const TaskSchedule& schedule, std::int64_t now);

// The one-line text of a schedule ("每天 09:30（服务器本地时区）").
std::string describe_task_schedule(const TaskSchedule& schedule);

// Trims the expression and puts a seconds field "0 " in front of a five-field one; other text
// is returned trimmed. Checks nothing.
std::string normalize_cron_expr(std::string_view expr);

// The first occurrence of cron `expr` (normalised as above) strictly after `t` (Unix seconds) in
// the server's local zone; none when the expression does not parse, when it has no later
// occurrence, or when `t` lies outside the calendar (years 1 to 9999).
std::optional<std::int64_t> next_cron_run_after(std::int64_t t, std::string_view expr);

// A one-off run time written as text (trimmed, not blank): an optionally signed decimal integer
// is Unix seconds; else an RFC 3339 date-time with its own offset; else "%Y-%m-%d %H:%M" in the
// server's local zone. Fails with "once_at 本地时间无效（夏令时歧义）" for a local time that
// daylight saving skips or repeats, and with "once_at 需为 Unix 秒、RFC3339 或 `YYYY-MM-DD HH:MM`"
// for anything else.
Result<std::int64_t> once_at_from_text(std::string_view text);

// The schedule as the schedule tool shows it, its diagnostic form (record::debug_form):
// Daily { hour: 9, minute: 30, timezone: None }.
std::string schedule_debug_text(const TaskSchedule& schedule);

}  // namespace zelt::tasks
