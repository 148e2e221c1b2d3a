#include "ai/tasks/task_schedule_checks.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "ai/tasks/cron_expr.hpp"
#include "ai/tasks/schedule_time.hpp"
#include "base/overloaded.hpp"
#include "base/time.hpp"

namespace zelt::tasks {
namespace {

void add(std::vector<ValidationIssue>& issues, IssueLevel level, std::string code, std::string field,
         std::string message) {
  issues.push_back(new_validation_issue(level, std::move(code), std::move(field), std::move(message)));
}

void check_timezone(const std::optional<std::string>& timezone, std::string_view field,
                    std::vector<ValidationIssue>& issues) {
  if (!timezone) return;
  if (auto zone = parse_schedule_timezone(timezone); !zone) {
    add(issues, IssueLevel::Error, "schedule_timezone_invalid", std::string(field),
        fmt::format("时区无效: {}", zone.error().message));
  }
}

}  // namespace

bool cron_is_valid(std::string_view cron) { return parse_cron_expr(normalize_cron_expr(cron)).has_value(); }

void validate_task_schedule(const TaskSchedule& schedule, std::string_view field, std::vector<ValidationIssue>& issues) {
  namespace s = task_schedule;
  const std::string f(field);
  std::visit(base::Overloaded{
                 [&](const s::Interval& interval) {
                   if (interval.minutes < 5) {
                     add(issues, IssueLevel::Error, "schedule_interval_too_short", f, "interval 不能小于 5 分钟");
                   } else if (interval.minutes < 15) {
                     add(issues, IssueLevel::Warning, "schedule_high_frequency", f,
                         fmt::format("间隔 {} 分钟低于 15 分钟，无人值守成本/噪音风险较高", interval.minutes));
                   }
                 },
                 [&](const s::Daily& daily) {
                   if (daily.hour > 23 || daily.minute > 59)
                     add(issues, IssueLevel::Error, "schedule_time_invalid", f, "daily 的 hour 需 0-23、minute 需 0-59");
                   check_timezone(daily.timezone, f, issues);
                 },
                 [&](const s::Weekly& weekly) {
                   if (weekly.weekday > 6 || weekly.hour > 23 || weekly.minute > 59) {
                     add(issues, IssueLevel::Error, "schedule_time_invalid", f,
                         "weekly 的 weekday 需 0-6、hour 需 0-23、minute 需 0-59");
                   }
                   check_timezone(weekly.timezone, f, issues);
                 },
                 [&](const s::Cron& cron) {
                   if (!cron_is_valid(cron.expr))
                     add(issues, IssueLevel::Error, "schedule_cron_invalid", f, fmt::format("cron 表达式无效: {}", cron.expr));
                   check_timezone(cron.timezone, f, issues);
                 },
                 [&](const s::Once& once) {
                   if (once.at <= static_cast<std::int64_t>(base::unix_now_secs()))
                     add(issues, IssueLevel::Warning, "schedule_once_in_past", f, "once_at 已过去，应用后不会自动执行");
                   check_timezone(once.timezone, f, issues);
                 },
             },
             schedule);
}

std::optional<ValidationIssue> schedule_error(const TaskSchedule& schedule) {
  std::vector<ValidationIssue> issues;
  validate_task_schedule(schedule, "schedule", issues);
  for (auto& issue : issues)
    if (issue.level == IssueLevel::Error) return std::move(issue);
  return std::nullopt;
}

std::string schedule_error_text(const ValidationIssue& issue) { return fmt::format("{}: {}", issue.field, issue.message); }

}  // namespace zelt::tasks
