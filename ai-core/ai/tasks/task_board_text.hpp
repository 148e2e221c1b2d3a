// Short, stable texts of the task board and the plan: how long ago something happened, a short
// form of a long text, the first back-quoted span of a text, and checklist lines of plan steps.
// Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tasks/plan_step.hpp"

namespace zelt::tasks {

// "{n} 秒前" below 60 s (negative ages shown as they are), "{n} 分钟前" below an hour, "{n} 小时前"
// below a day, else "{n} 天前"; whole units.
std::string format_age_text(std::int64_t seconds);

// The text trimmed; when that is longer than 60 bytes, its first 59 characters (a text of fewer
// characters loses its last one). A slice of the input.
std::string_view shorten_display_text(std::string_view text);

// The text between the first two back-quotes (maybe empty); none with fewer than two.
std::optional<std::string_view> first_backtick_span(std::string_view text);

// "- [x] S{id} {description}" for Completed and Skipped steps, "- [ ] S{id} {description}" for the
// others, descriptions shortened; one line a step, in order.
std::vector<std::string> plan_checklist_lines(std::span<const PlanStep> steps);

// "- [x] S{id} {description}" for every step given, descriptions shortened.
std::vector<std::string> completed_plan_lines(std::span<const PlanStep> steps);

}  // namespace zelt::tasks
