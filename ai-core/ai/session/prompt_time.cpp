#include "ai/session/prompt_time.hpp"

#include <array>
#include <cstdint>
#include <ctime>
#include <string_view>

#include <fmt/format.h>

namespace zelt::session {

namespace {

namespace chr = std::chrono;

constexpr std::string_view kPromptZh =
    "## 当前时间\n"
    "本地时间：{} {}（{}）\n"
    "服务器本地时区：{}。安排定时任务（automation schedule）时，daily_hour/cron 默认按此服务器时区执行；若用户所在时区不同，请使用 timezone 参数（如 Asia/Shanghai）。\n"
    "当前年份为 {}。涉及时事、新闻、「今天/本周/今年」、截止期限或日程安排时，一律以此时间为准；勿将 2024/2025 年当作当前年份，勿编造与此时刻不符的日期。";
constexpr std::string_view kPromptEn =
    "## Current time\n"
    "Local: {} {} ({})\n"
    "Server timezone: {}. When scheduling tasks (automation schedule), daily_hour/cron run in this server timezone by default; if the user is in a different timezone, use the timezone parameter (e.g. Asia/Shanghai).\n"
    "The current year is {}. For news, deadlines, schedules, or phrases like today/this week/this year, treat this timestamp as authoritative; do not assume 2024/2025 is the current year or invent mismatched dates.";
constexpr std::string_view kRunLineZh = "【执行时刻】{} {}（{}）· 当前年份 {}。一切「今日/本周/最新」均以此时刻为准。";
constexpr std::string_view kRunLineEn = "[Run time] {} {} ({}) · year {}. Interpret today/this week/latest relative to this moment.";

// Monday first, as std::chrono::weekday::iso_encoding numbers them (1 to 7).
constexpr std::array<std::string_view, 7> kWeekdaysEn{"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                      "Friday", "Saturday", "Sunday"};
constexpr std::array<std::string_view, 7> kWeekdaysZh{"星期一", "星期二", "星期三", "星期四",
                                                      "星期五", "星期六", "星期日"};

struct Parts {
  std::string date;  // %Y-%m-%d
  std::string time;  // %H:%M:%S
  std::string_view weekday;
  int year = 0;
};

Parts parts_of(const LocalDateTime& now, bool english) {
  const auto day = chr::floor<chr::days>(now.time);
  const chr::year_month_day ymd{day};
  const chr::hh_mm_ss clock{now.time - day};
  const unsigned iso = chr::weekday{day}.iso_encoding();
  Parts p;
  p.year = static_cast<int>(ymd.year());
  p.date = fmt::format("{:04}-{:02}-{:02}", p.year, static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  p.time = fmt::format("{:02}:{:02}:{:02}", clock.hours().count(), clock.minutes().count(), clock.seconds().count());
  p.weekday = (english ? kWeekdaysEn : kWeekdaysZh)[iso - 1];
  return p;
}

// "UTC+8:00", "UTC-5:30", "UTC+0:00": whole hours with their sign, then the minutes as two digits.
// The sign is the offset's own, so half an hour west reads "UTC-0:30", not "UTC+0:30".
std::string offset_text(chr::seconds offset) {
  const std::int64_t total_minutes = chr::duration_cast<chr::minutes>(offset).count();
  const std::int64_t magnitude = total_minutes < 0 ? -total_minutes : total_minutes;
  return fmt::format("UTC{}{}:{:02}", total_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

}  // namespace

LocalDateTime local_date_time_at(base::WallTime when) {
  std::time_t t = chr::system_clock::to_time_t(chr::time_point_cast<chr::seconds>(when));
  if (when < chr::system_clock::from_time_t(t)) --t;
  std::tm local{};
  ::localtime_r(&t, &local);
  const chr::seconds offset{local.tm_gmtoff};
  return LocalDateTime{chr::local_seconds{chr::seconds{t} + offset}, offset};
}

std::string format_now_for_prompt(const LocalDateTime& now, bool english) {
  const Parts p = parts_of(now, english);
  return fmt::format(fmt::runtime(english ? kPromptEn : kPromptZh), p.date, p.time, p.weekday,
                     offset_text(now.utc_offset), p.year);
}

std::string format_run_time_line(const LocalDateTime& now, bool english) {
  const Parts p = parts_of(now, english);
  return fmt::format(fmt::runtime(english ? kRunLineEn : kRunLineZh), p.date, p.time, p.weekday, p.year);
}

}  // namespace zelt::session
