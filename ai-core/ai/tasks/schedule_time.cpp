#include "ai/tasks/schedule_time.hpp"

#include <charconv>
#include <chrono>
#include <sstream>
#include <mutex>
#include <vector>

// The date library's parser reads a seconds value that g++ 12 at -O2 takes for possibly unset
// (the read before it sets it); the warning is about the library's code, not ours.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <date/tz.h>
#pragma GCC diagnostic pop
#include <fmt/format.h>

#include "ai/tasks/cron_expr.hpp"
#include "base/overloaded.hpp"
#include "base/record/debug_form.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::tasks {
namespace {

constexpr std::int64_t kDaySeconds = 86400;
// The calendar's range: years 1 to 9999.
constexpr std::int64_t kCalendarFirst = -62135596800;
constexpr std::int64_t kCalendarLast = 253402300799;

std::mutex local_zone_mu;
std::optional<std::string> local_zone_override;  // guarded by local_zone_mu

const date::time_zone& server_local_zone() {
  {
    std::lock_guard lock(local_zone_mu);
    if (local_zone_override) return *date::locate_zone(*local_zone_override);
  }
  static const date::time_zone* system_zone = [] {
    try {
      return date::current_zone();
    } catch (const std::exception&) {
      return date::locate_zone("UTC");
    }
  }();
  return *system_zone;
}

const date::time_zone* find_zone(std::string_view name) {
  try {
    return date::locate_zone(name);
  } catch (const std::exception&) {
    return nullptr;
  }
}

bool ascii_digits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Whether `stamp` has the shape "Y-M-DTh:m:s±hh:mm" (years of 1 to 4 digits, the other fields of
// 1 or 2, the offset of exactly 2 each). Only text of that shape reaches the calendar library's
// parser, whose reading of a broken time field can leave its seconds unset.
bool rfc3339_shape(std::string_view stamp) {
  std::size_t at = 0;
  const auto digits = [&](std::size_t fewest, std::size_t most) {
    std::size_t n = 0;
    while (at < stamp.size() && n < most && stamp[at] >= '0' && stamp[at] <= '9') ++at, ++n;
    return n >= fewest;
  };
  const auto one_of = [&](std::string_view chars) {
    if (at >= stamp.size() || chars.find(stamp[at]) == std::string_view::npos) return false;
    ++at;
    return true;
  };
  return digits(1, 4) && one_of("-") && digits(1, 2) && one_of("-") && digits(1, 2) && one_of("T") && digits(1, 2) &&
         one_of(":") && digits(1, 2) && one_of(":") && digits(1, 2) && one_of("+-") && digits(2, 2) && one_of(":") &&
         digits(2, 2) && at == stamp.size();
}

std::int64_t now_secs() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

const date::time_zone& resolve_zone_or_local(const std::optional<std::string>& timezone, bool& server_local) {
  auto zone = parse_schedule_timezone(timezone);
  if (!zone) {
    log::warn("ai.tasks", fmt::format("{}；回退服务器本地时区", zone.error().message));
    server_local = true;
    return server_local_zone();
  }
  server_local = zone->server_local;
  if (zone->server_local) return server_local_zone();
  return *date::locate_zone(zone->name);
}

// The earlier instant of local `hour:minute` on `day`, none in a daylight-saving gap.
std::optional<std::int64_t> local_instant(const date::time_zone& zone, date::local_days day, int hour, int minute) {
  using namespace std::chrono;
  const date::local_seconds local = day + hours(hour) + minutes(minute);
  const auto info = zone.get_info(local);
  if (info.result == date::local_info::nonexistent) return std::nullopt;
  return (local.time_since_epoch() - info.first.offset).count();
}

std::int64_t daily_next(const date::time_zone& zone, std::int64_t t, int hour, int minute) {
  using namespace std::chrono;
  const auto today = floor<days>(zone.to_local(sys_seconds{seconds(t)}));
  for (int i = 0; i < 3; ++i) {
    const auto candidate = local_instant(zone, today + days(i), hour, minute);
    if (candidate && *candidate > t) return *candidate;
  }
  return t + kDaySeconds;
}

std::int64_t weekly_next(const date::time_zone& zone, std::int64_t t, int weekday, int hour, int minute) {
  using namespace std::chrono;
  const auto today = floor<days>(zone.to_local(sys_seconds{seconds(t)}));
  for (int i = 0; i < 8; ++i) {
    const auto day = today + days(i);
    if (static_cast<int>(date::weekday{day}.c_encoding()) != weekday) continue;
    const auto candidate = local_instant(zone, day, hour, minute);
    if (candidate && *candidate > t) return *candidate;
  }
  return daily_next(zone, t, hour, minute);
}

// The first occurrence of a parsed expression, or none; `parsed` tells which step failed.
std::optional<std::int64_t> parsed_cron_next(std::string_view expr, std::int64_t t, const date::time_zone& zone,
                                             bool& parsed) {
  const auto cron = parse_cron_expr(normalize_cron_expr(expr));
  parsed = cron.has_value();
  return cron ? cron_next_after(*cron, t, zone) : std::nullopt;
}

std::int64_t cron_next(const task_schedule::Cron& cron, std::int64_t t, const date::time_zone& zone,
                       bool server_local) {
  bool parsed = false;
  const auto next = parsed_cron_next(cron.expr, t, zone, parsed);
  if (next) return *next;
  if (server_local) {
    log::warn("ai.tasks", fmt::format("无效 cron「{}」，暂按 24h 后重试（不会回退到每小时）", cron.expr));
  } else if (!parsed) {
    log::warn("ai.tasks", fmt::format("无效 cron「{}」，暂按 24h 后重试", cron.expr));
  }
  return t + kDaySeconds;
}

}  // namespace

void set_server_local_zone(std::optional<std::string> zone_name) {
  std::lock_guard lock(local_zone_mu);
  local_zone_override = std::move(zone_name);
}

Result<ScheduleZone> parse_schedule_timezone(const std::optional<std::string>& timezone) {
  const std::string_view trimmed = timezone ? base::trim_unicode_space(*timezone) : std::string_view();
  std::string lower(trimmed);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (trimmed.empty() || lower == "local") return ScheduleZone{server_local_zone().name(), true};
  if (find_zone(trimmed) != nullptr) return ScheduleZone{std::string(trimmed), false};

  const auto unreadable = [&] {
    return std::unexpected(
        Error::format("无法识别的时区「{}」：请用 IANA 名（如 Asia/Shanghai）或固定偏移（如 +08:00）", trimmed));
  };
  std::string_view rest = trimmed;
  int sign = 1;
  const bool signed_text = rest.front() == '+' || rest.front() == '-';
  if (signed_text) {
    sign = rest.front() == '-' ? -1 : 1;
    rest.remove_prefix(1);
  }
  std::string digits;
  for (char c : rest)
    if (!signed_text || c != ':') digits.push_back(c);
  if (!ascii_digits(digits) || !(digits.size() == 1 || digits.size() == 2 || digits.size() == 4)) return unreadable();
  const int hours = std::stoi(digits.size() == 4 ? digits.substr(0, 2) : digits);
  const int minutes = digits.size() == 4 ? std::stoi(digits.substr(2)) : 0;
  const int offset = sign * (hours * 3600 + minutes * 60);
  if (offset > 50400 || offset < -50400 || offset % 3600 != 0) {
    return std::unexpected(
        Error::format("不支持的偏移「{}」：半小时级偏移请用 IANA 名（如 Asia/Kolkata）", trimmed));
  }
  if (offset == 0) return ScheduleZone{"UTC", false};
  // The database's fixed zones carry the inverted sign: UTC+8 is Etc/GMT-8.
  const std::string name = fmt::format("Etc/GMT{}{}", offset > 0 ? '-' : '+', std::abs(offset) / 3600);
  if (find_zone(name) == nullptr) return std::unexpected(Error::format("时区不支持：{}", trimmed));
  return ScheduleZone{name, false};
}

std::string schedule_timezone_label(const std::optional<std::string>& timezone) {
  if (!timezone || timezone->empty() || *timezone == "local") return "服务器本地时区";
  if (const date::time_zone* zone = find_zone(*timezone)) {
    const auto info = zone->get_info(date::sys_seconds{std::chrono::seconds(now_secs())});
    const long long offset = info.offset.count();
    const long long magnitude = offset < 0 ? -offset : offset;
    return fmt::format("{}（UTC{}{}:{:02}）", *timezone, offset < 0 ? '-' : '+', magnitude / 3600,
                       magnitude % 3600 / 60);
  }
  return fmt::format("{}（本地时间）", *timezone);
}

std::int64_t next_run_at(const TaskSchedule& schedule, std::int64_t t) {
  namespace s = task_schedule;
  if (const auto* once = std::get_if<s::Once>(&schedule)) return once->at;
  if (const auto* interval = std::get_if<s::Interval>(&schedule)) {
    return t + 60 * static_cast<std::int64_t>(interval->minutes == 0 ? 1 : interval->minutes);
  }
  if (t < kCalendarFirst || t > kCalendarLast) t = now_secs();
  const auto clamp = [](std::uint8_t value, int most) { return value > most ? most : static_cast<int>(value); };
  return std::visit(
      base::Overloaded{
          [&](const s::Daily& d) {
            bool local = false;
            const auto& zone = resolve_zone_or_local(d.timezone, local);
            return daily_next(zone, t, clamp(d.hour, 23), clamp(d.minute, 59));
          },
          [&](const s::Weekly& w) {
            bool local = false;
            const auto& zone = resolve_zone_or_local(w.timezone, local);
            return weekly_next(zone, t, clamp(w.weekday, 6), clamp(w.hour, 23), clamp(w.minute, 59));
          },
          [&](const s::Cron& c) {
            bool local = false;
            const auto& zone = resolve_zone_or_local(c.timezone, local);
            return cron_next(c, t, zone, local);
          },
          [&](const auto&) { return t; }},
      schedule);
}

std::int64_t initial_next_run_at(const TaskSchedule& schedule, std::int64_t now) { return next_run_at(schedule, now); }

std::string describe_task_schedule(const TaskSchedule& schedule) {
  namespace s = task_schedule;
  return std::visit(
      base::Overloaded{
          [](const s::Interval& i) { return fmt::format("每 {} 分钟", i.minutes); },
          [](const s::Daily& d) {
            return fmt::format("每天 {:02}:{:02}（{}）", d.hour, d.minute, schedule_timezone_label(d.timezone));
          },
          [](const s::Weekly& w) {
            return fmt::format("每周{} {:02}:{:02}（{}）", w.weekday, w.hour, w.minute,
                               schedule_timezone_label(w.timezone));
          },
          [](const s::Cron& c) { return fmt::format("Cron {}（{}）", c.expr, schedule_timezone_label(c.timezone)); },
          [](const s::Once& o) {
            std::string when = "—";
            if (o.at >= kCalendarFirst && o.at <= kCalendarLast) {
              const date::zoned_seconds zoned{&server_local_zone(), date::sys_seconds{std::chrono::seconds(o.at)}};
              when = date::format("%Y-%m-%d %H:%M", zoned);
            }
            return fmt::format("一次性 {}（{}）", when, schedule_timezone_label(o.timezone));
          }},
      schedule);
}

std::optional<std::int64_t> next_cron_run_after(std::int64_t t, std::string_view expr) {
  // 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z: the calendar's range.
  constexpr std::int64_t kFirstSecond = -62'135'596'800;
  constexpr std::int64_t kLastSecond = 253'402'300'799;
  if (t < kFirstSecond || t > kLastSecond) return std::nullopt;
  bool parsed = false;
  return parsed_cron_next(expr, t, server_local_zone(), parsed);
}

std::string normalize_cron_expr(std::string_view expr) {
  const std::string_view trimmed = base::trim_unicode_space(expr);
  std::size_t fields = 0;
  bool in_field = false;
  for (const char c : trimmed) {
    const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    if (!blank && !in_field) ++fields;
    in_field = !blank;
  }
  if (fields == 5) return fmt::format("0 {}", trimmed);
  return std::string(trimmed);
}

Result<std::int64_t> once_at_from_text(std::string_view text) {
  using namespace std::chrono;
  const Error unreadable("once_at 需为 Unix 秒、RFC3339 或 `YYYY-MM-DD HH:MM`");
  const std::string_view digits = text.starts_with('+') || text.starts_with('-') ? text.substr(1) : text;
  if (!digits.empty() && ascii_digits(digits)) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data() + (text.starts_with('+') ? 1 : 0), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::unexpected(unreadable);
    return value;
  }
  // RFC 3339: "T" or a blank between date and time, an optional fraction, "Z" or a numeric offset.
  std::string stamp(text);
  if (stamp.size() > 10 && (stamp[10] == 't' || stamp[10] == ' ')) stamp[10] = 'T';
  if (!stamp.empty() && (stamp.back() == 'Z' || stamp.back() == 'z')) stamp.replace(stamp.size() - 1, 1, "+00:00");
  // The fraction of a second is dropped before parsing: the answer is whole seconds rounded down,
  // which a fraction in [0, 1) never changes, and a time kept in nanoseconds would overflow for a
  // year more than 292 years from 1970 (the calendar reaches the years 1 to 9999).
  if (const auto t = stamp.find('T'); t != std::string::npos)
    if (const auto dot = stamp.find('.', t); dot != std::string::npos) {
      std::size_t end = dot + 1;
      while (end < stamp.size() && stamp[end] >= '0' && stamp[end] <= '9') ++end;
      if (end > dot + 1) stamp.erase(dot, end - dot);
    }
  if (rfc3339_shape(stamp)) {
    std::istringstream in(stamp);
    date::sys_seconds when{};
    in >> date::parse("%FT%T%Ez", when);
    if (in && in.peek() == std::char_traits<char>::eof()) return when.time_since_epoch().count();
  }
  std::istringstream in{std::string(text)};
  date::local_seconds local{};
  in >> date::parse("%Y-%m-%d %H:%M", local);
  if (!in || in.peek() != std::char_traits<char>::eof()) return std::unexpected(unreadable);
  const auto info = server_local_zone().get_info(local);
  if (info.result != date::local_info::unique) return std::unexpected(Error("once_at 本地时间无效（夏令时歧义）"));
  return (local.time_since_epoch() - info.first.offset).count();
}

std::string schedule_debug_text(const TaskSchedule& schedule) { return record::debug_form(schedule); }

}  // namespace zelt::tasks
