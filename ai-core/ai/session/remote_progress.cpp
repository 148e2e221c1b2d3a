#include "ai/session/remote_progress.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ai/session/session.hpp"
#include "ai/session/task_notices.hpp"
#include "ai/tasks/execution_plan.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::session {

namespace {

// True when the text went to the turn's chat.
bool send_to_turn_chat(Session& session, std::string_view text) {
  if (!session.remote_source_present || !session.remote_sink) return false;
  session.remote_sink(base::cut_chars(text, kProgressTextLimit, "…"), "progress");
  return true;
}

}  // namespace

void send_tool_progress(Session& session, std::string_view text) {
  const auto trimmed = base::trim_unicode_space(text);
  if (trimmed.empty()) return;
  if (send_to_turn_chat(session, fmt::format("📋 {}", trimmed)))
    log::info("remote.progress", fmt::format("计划阶段已发送：{}", trimmed));
}

void send_progress_note(Session& session, std::string_view prefix, std::string_view text) {
  const auto trimmed = base::trim_unicode_space(text);
  if (trimmed.empty()) return;
  send_to_turn_chat(session, fmt::format("{} {}", prefix, trimmed));
}

std::string render_plan_for_channels(const Session& session) {
  if (!session.execution_plan) return {};
  const auto& plan = *session.execution_plan;
  std::vector<std::string> lines{tasks::format_plan_progress(plan)};
  for (const auto& step : plan.steps) {
    if (const auto* failed = std::get_if<tasks::step_status::Failed>(&step.status)) {
      lines.push_back(fmt::format("❌ {}: {}", step.description, failed->reason));
      continue;
    }
    const std::string tool = step.expected_tool ? fmt::format(" → {}", *step.expected_tool) : std::string();
    lines.push_back(fmt::format("{} {}{}", plan_step_icon(step.status), step.description, tool));
  }
  return fmt::format("{}", fmt::join(lines, "\n"));
}

void push_plan_to_channels(Session& session, std::string_view text) {
  const auto trimmed = base::trim_unicode_space(text);
  if (trimmed.empty()) return;
  send_to_turn_chat(session, fmt::format("{}\n{}", session.in_english() ? "Execution plan" : "执行计划", trimmed));
}

}  // namespace zelt::session
