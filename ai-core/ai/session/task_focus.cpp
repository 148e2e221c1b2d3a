#include "ai/session/task_focus.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/text_ellipsis.hpp"
#include "base/utf8.hpp"

namespace zelt::session {
namespace {

constexpr std::size_t kMinimumBudget = 80;
constexpr std::size_t kShownDecisions = 5;

bool is_pending(const tasks::PlanStep& step) { return std::holds_alternative<tasks::step_status::Pending>(step.status); }
bool is_in_progress(const tasks::PlanStep& step) {
  return std::holds_alternative<tasks::step_status::InProgress>(step.status);
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

}  // namespace

std::string render_task_focus_block(std::span<const conversation::DecisionEntry> decisions,
                                    const std::optional<tasks::TaskContract>& contract,
                                    const std::optional<tasks::ExecutionPlan>& plan, std::size_t budget) {
  std::string body;
  if (plan) {
    const auto& steps = plan->steps;
    auto current = std::find_if(steps.begin(), steps.end(), is_in_progress);
    if (current == steps.end()) current = std::find_if(steps.begin(), steps.end(), is_pending);
    if (current != steps.end())
      body += fmt::format("当前步骤：S{} {}\n", current->step_id, base::truncate_with_ellipsis(current->description, 160));
    const auto open = std::find_if(steps.begin(), steps.end(), [](const auto& s) { return is_pending(s) || is_in_progress(s); });
    if (open != steps.end()) {
      const auto next = std::find_if(std::next(open), steps.end(), is_pending);
      if (next != steps.end())
        body += fmt::format("下一步：S{} {}\n", next->step_id, base::truncate_with_ellipsis(next->description, 120));
    }
  }
  if (contract) {
    std::vector<std::string> parts;
    const auto& constraints = contract->constraints;
    if (!constraints.allowed_paths.empty()) parts.push_back("允许路径 " + joined(constraints.allowed_paths, ", "));
    if (!constraints.non_goals.empty()) parts.push_back("非目标 " + joined(constraints.non_goals, ", "));
    if (!parts.empty()) body += "约束：" + base::truncate_with_ellipsis(joined(parts, "；"), 200) + "\n";
  }
  if (!decisions.empty()) {
    body += "已定决策：\n";
    const auto shown = decisions.subspan(decisions.size() - std::min(decisions.size(), kShownDecisions));
    for (const auto& d : shown)
      body += fmt::format("- D{} [{}] {}\n", d.at, record::word(d.source), base::truncate_with_ellipsis(d.text, 160));
  }
  if (base::is_unicode_blank(body)) return {};
  const std::string block = "## 任务焦点（增量）\n" + std::string(base::trim_unicode_space_end(body));
  return base::truncate_with_ellipsis(block, std::max(budget, kMinimumBudget));
}

std::string task_reanchor_message(std::string_view block, bool english) {
  if (english)
    return fmt::format(
        "(System: context re-anchor)\n{}\n\nFirst check whether the current action has drifted from the goal/plan; "
        "correct it if so, otherwise continue. If the same issue fails after two corrections, stop and explain "
        "instead of retrying in place. Do not repeat this note.",
        block);
  return fmt::format(
      "（系统提示：上下文再锚定）\n{}\n\n先检查当前动作是否偏离目标/计划；偏离则纠正，否则继续。同一问题纠正两次仍失败时停下说明，"
      "不要原地反复试。不要复述本提示。",
      block);
}

}  // namespace zelt::session
