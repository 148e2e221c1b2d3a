#include "ai/tasks/task_board_text.hpp"

#include <fmt/format.h>

#include "base/text_truncate.hpp"
#include "base/utf8.hpp"

namespace zelt::tasks {

namespace {

constexpr std::size_t kShortBytes = 60;
constexpr std::size_t kShortChars = 59;

std::string checklist_line(const PlanStep& step, bool done) {
  return fmt::format("- [{}] S{} {}", done ? "x" : " ", step.step_id, shorten_display_text(step.description));
}

}  // namespace

std::string format_age_text(std::int64_t seconds) {
  if (seconds < 60) return fmt::format("{} 秒前", seconds);
  if (seconds < 3600) return fmt::format("{} 分钟前", seconds / 60);
  if (seconds < 86400) return fmt::format("{} 小时前", seconds / 3600);
  return fmt::format("{} 天前", seconds / 86400);
}

std::string_view shorten_display_text(std::string_view text) {
  const std::string_view trimmed = base::trim_unicode_space(text);
  if (trimmed.size() <= kShortBytes) return trimmed;
  // The cut falls at the start of the 60th character; a long text of fewer characters loses its
  // last one.
  const std::size_t chars = base::count_code_points(trimmed);
  return base::prefix_chars(trimmed, chars > kShortChars ? kShortChars : chars - 1);
}

std::optional<std::string_view> first_backtick_span(std::string_view text) {
  const auto open = text.find('`');
  if (open == std::string_view::npos) return std::nullopt;
  const auto close = text.find('`', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return text.substr(open + 1, close - open - 1);
}

std::vector<std::string> plan_checklist_lines(std::span<const PlanStep> steps) {
  std::vector<std::string> lines;
  for (const auto& step : steps) {
    const bool done = std::holds_alternative<step_status::Completed>(step.status) ||
                      std::holds_alternative<step_status::Skipped>(step.status);
    lines.push_back(checklist_line(step, done));
  }
  return lines;
}

std::vector<std::string> completed_plan_lines(std::span<const PlanStep> steps) {
  std::vector<std::string> lines;
  for (const auto& step : steps) lines.push_back(checklist_line(step, true));
  return lines;
}

}  // namespace zelt::tasks
