#include "ai/session/auto_continue.hpp"

#include <array>

#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/task_notices.hpp"
#include "ai/session/turn_loop.hpp"
#include "base/hash.hpp"
#include "base/utf8.hpp"

namespace zelt::session {

namespace {

constexpr std::size_t kShortReplyChars = 400;

// Advice to the user: the work is theirs now, not a promise of ours.
constexpr std::array<std::string_view, 12> kHandOver = {
    "你可以", "您可以", "建议你", "建议您", "需要你", "需要您", "请你", "请您",
    "you can", "you may", "you should", "you'll need"};

constexpr std::array<std::string_view, 23> kNextStep = {
    "我将",     "我会",     "接下来我", "下面我",   "然后我",         "我先",        "我再",       "让我",
    "我继续",   "继续排查", "继续修改", "继续处理", "继续执行",       "正在处理",    "正在修改",   "正在执行",
    "正在排查", "i'll ",    "i will ",  "let me ",  "next, i",        "i'm going to", "i am going to"};

bool contains_any(std::string_view text, std::span<const std::string_view> needles) {
  for (std::string_view n : needles)
    if (text.find(n) != std::string_view::npos) return true;
  return false;
}

bool any_in_progress(const std::vector<tasks::TaskItem>& items) {
  for (const tasks::TaskItem& item : items) {
    if (std::holds_alternative<tasks::task_status::InProgress>(item.status)) return true;
    if (any_in_progress(item.children)) return true;
  }
  return false;
}

}  // namespace

bool announces_next_step(std::string_view text) {
  const std::string_view trimmed = base::trim_unicode_space(text);
  if (trimmed.empty() || base::count_code_points(trimmed) > kShortReplyChars) return false;
  const std::string lower = base::to_unicode_lower(trimmed);
  if (contains_any(lower, kHandOver)) return false;
  return contains_any(trimmed, kNextStep) || contains_any(lower, kNextStep);
}

bool is_placeholder_reply(std::string_view text) {
  const std::string_view trimmed = base::trim_unicode_space(text);
  return trimmed.empty() || trimmed == "✓ 完成" || trimmed == "（无回复）";
}

bool last_assistant_has_tool_calls(const History& history) {
  for (auto it = history.rbegin(); it != history.rend(); ++it)
    if (it->role == "assistant") return it->has_tool_calls();
  return false;
}

bool board_has_task_in_progress(const Session& session) {
  if (!session.task_board) return false;
  std::lock_guard lock(session.task_board->mu);
  if (!session.task_board->active) return false;
  return any_in_progress(session.task_board->tasks);
}

std::string board_notice_digest_of(const Session& session) {
  // The notice shows each task's age ("12 秒前"), which changes between any two continuations; the
  // fingerprint renders it at the clock's zero, where every age reads the same, so only titles,
  // statuses and sub-entries count as progress.
  return base::sha256_hex_full(render_task_board_notice(session, 0));
}

bool should_auto_continue(const Session& session) {
  // 1. A call waits for the user's answer.
  if (!session.pending_tool_calls.empty()) return false;
  const std::optional<std::string> last_text = last_assistant_text(session);
  auto& services = services_of(session);
  // 2. A scheduled task that must not send and whose work is done.
  if (session.scheduled_context && session.task_prompt &&
      services.task_forbids_sending_and_done(*session.task_prompt, last_text.value_or(std::string()),
                                             session.history()))
    return false;
  // 3. Every delegation has ended: the loop asks for the summary.
  if (session.delegation_results_ready && session.running_members->empty()) return true;
  // 4. The reply was cut off by the output limit.
  if (session.last_finish_reason == "length" && last_text) return true;
  // 5. What the reply says.
  if (last_text) {
    if (announces_next_step(*last_text)) return true;
    if (is_round_limit_notice(*last_text)) return true;
    if (session.scheduled_context && services.is_deferral_reply(*last_text)) return true;
    if (!is_placeholder_reply(*last_text)) return false;
    if (last_assistant_has_tool_calls(session.history())) return true;
  }
  // 6. A plan step is still running.
  if (session.execution_plan)
    for (const tasks::PlanStep& step : session.execution_plan->steps)
      if (std::holds_alternative<tasks::step_status::InProgress>(step.status)) return true;
  // 7. Nothing on the board is in progress.
  if (!board_has_task_in_progress(session)) return false;
  // 8. The board changed since the last continuation.
  return !session.board_notice_digest || *session.board_notice_digest != board_notice_digest_of(session);
}

}  // namespace zelt::session
