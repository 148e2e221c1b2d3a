#include "ai/tasks/cron_expr.hpp"

#include <array>
#include <charconv>
#include <string>
#include <vector>

#include <date/tz.h>

namespace zelt::tasks {
namespace {

struct CronFieldRange {
  int low, high;
};

constexpr std::array<std::string_view, 12> kMonthNames = {"jan", "feb", "mar", "apr", "may", "jun",
                                                          "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::array<std::string_view, 12> kMonthFullNames = {
    "january", "february", "march", "april", "may", "june", "july", "august", "september", "october", "november",
    "december"};
constexpr std::array<std::string_view, 7> kDayNames = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
constexpr std::array<std::string_view, 7> kDayFullNames = {"sunday",   "monday", "tuesday", "wednesday",
                                                           "thursday", "friday", "saturday"};

enum class CronNames { None, Months, Days };

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::optional<int> cron_value(std::string_view text, CronNames names) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) return value;
  const std::string word = lower_ascii(text);
  if (names == CronNames::Months) {
    for (std::size_t i = 0; i < kMonthNames.size(); ++i)
      if (word == kMonthNames[i] || word == kMonthFullNames[i]) return static_cast<int>(i) + 1;
  } else if (names == CronNames::Days) {
    for (std::size_t i = 0; i < kDayNames.size(); ++i)
      if (word == kDayNames[i] || word == kDayFullNames[i]) return static_cast<int>(i) + 1;
    if (word == "tues") return 3;
    if (word == "thurs") return 5;
  }
  return std::nullopt;
}

// Sets in `bits` (index = value - offset) the values that `field` names within `range`.
template <std::size_t N>
bool parse_cron_field(std::string_view field, CronFieldRange range, CronNames names, int offset,
                      std::bitset<N>& bits) {
  if (field.empty()) return false;
  std::size_t start = 0;
  while (start <= field.size()) {
    const std::size_t comma = field.find(',', start);
    const std::string_view part =
        field.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (part.empty()) return false;
    std::string_view base = part;
    int step = 1;
    bool stepped = false;
    if (const std::size_t slash = part.find('/'); slash != std::string_view::npos) {
      const auto value = cron_value(part.substr(slash + 1), CronNames::None);
      if (!value || *value <= 0) return false;
      step = *value;
      stepped = true;
      base = part.substr(0, slash);
    }
    int low = 0, high = 0;
    if (base == "*" || base == "?") {
      low = range.low;
      high = range.high;
    } else if (const std::size_t dash = base.find('-'); dash != std::string_view::npos) {
      const auto a = cron_value(base.substr(0, dash), names);
      const auto b = cron_value(base.substr(dash + 1), names);
      if (!a || !b) return false;
      low = *a;
      high = *b;
    } else {
      const auto a = cron_value(base, names);
      if (!a) return false;
      low = *a;
      high = stepped ? range.high : *a;  // "a/n": from a to the field's end
    }
    if (low < range.low || high > range.high || low > high) return false;
    for (int v = low; v <= high; v += step) bits.set(static_cast<std::size_t>(v - offset));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return true;
}

template <std::size_t N>
int first_set_from(const std::bitset<N>& bits, int from) {
  for (int i = from < 0 ? 0 : from; i < static_cast<int>(N); ++i)
    if (bits.test(static_cast<std::size_t>(i))) return i;
  return -1;
}

}  // namespace

Result<CronExpr> parse_cron_expr(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    const std::size_t start = i;
    while (i < text.size() && !(text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    if (i > start) fields.push_back(text.substr(start, i - start));
  }
  const auto invalid = [] { return std::unexpected(Error(kInvalidCronExpression)); };
  if (fields.size() != 6 && fields.size() != 7) return invalid();
  CronExpr cron;
  const bool ok = parse_cron_field(fields[0], {0, 59}, CronNames::None, 0, cron.seconds) &&
                  parse_cron_field(fields[1], {0, 59}, CronNames::None, 0, cron.minutes) &&
                  parse_cron_field(fields[2], {0, 23}, CronNames::None, 0, cron.hours) &&
                  parse_cron_field(fields[3], {1, 31}, CronNames::None, 0, cron.days_of_month) &&
                  parse_cron_field(fields[4], {1, 12}, CronNames::Months, 0, cron.months) &&
                  parse_cron_field(fields[5], {1, 7}, CronNames::Days, 0, cron.days_of_week) &&
                  parse_cron_field(fields.size() == 7 ? fields[6] : std::string_view("*"),
                                   {kCronFirstYear, kCronLastYear}, CronNames::None, kCronFirstYear, cron.years);
  if (!ok) return invalid();
  return cron;
}

std::optional<std::int64_t> cron_next_after(const CronExpr& cron, std::int64_t after, const date::time_zone& zone) {
  using namespace std::chrono;
  const sys_seconds after_instant{seconds(after)};
  const auto local_after = zone.to_local(after_instant);
  const auto first_day = floor<days>(local_after);
  // Local times before this one are not later than `after` unless the zone set its clock back by
  // more than three hours in between, which no zone of the database does.
  const auto earliest_local = local_after - hours(3);
  date::year_month_day ymd{first_day};
  if (static_cast<int>(ymd.year()) > kCronLastYear) return std::nullopt;
  if (static_cast<int>(ymd.year()) < kCronFirstYear) ymd = date::year(kCronFirstYear) / 1 / 1;
  for (date::local_days day{ymd}; ; day += days(1)) {
    const date::year_month_day d{day};
    const int year = static_cast<int>(d.year());
    if (year > kCronLastYear) return std::nullopt;
    if (!cron.years.test(static_cast<std::size_t>(year - kCronFirstYear))) {
      day = date::local_days{date::year(year + 1) / 1 / 1} - days(1);
      continue;
    }
    if (!cron.months.test(static_cast<unsigned>(d.month()))) {
      day = date::local_days{d.year() / d.month() / date::last};
      continue;
    }
    const unsigned weekday = date::weekday{day}.c_encoding() + 1;  // 1 = Sunday
    if (!cron.days_of_month.test(static_cast<unsigned>(d.day())) || !cron.days_of_week.test(weekday)) continue;
    for (int h = first_set_from(cron.hours, 0); h >= 0; h = first_set_from(cron.hours, h + 1)) {
      const auto hour_start = day + hours(h);
      if (hour_start + minutes(59) + seconds(59) < earliest_local) continue;
      for (int m = first_set_from(cron.minutes, 0); m >= 0; m = first_set_from(cron.minutes, m + 1)) {
        const auto minute_start = hour_start + minutes(m);
        if (minute_start + seconds(59) < earliest_local) continue;
        for (int s = first_set_from(cron.seconds, 0); s >= 0; s = first_set_from(cron.seconds, s + 1)) {
          const auto local = minute_start + seconds(s);
          if (local < earliest_local) continue;
          const auto info = zone.get_info(local);
          if (info.result == date::local_info::nonexistent) continue;
          const auto instant = sys_seconds{local.time_since_epoch()} - info.first.offset;
          if (instant > after_instant) return instant.time_since_epoch().count();
          if (info.result == date::local_info::ambiguous) continue;  // the later instant is not taken
        }
      }
    }
  }
}

}  // namespace zelt::tasks
