#include "ai/session/task_actions.hpp"

#include <fmt/format.h>

#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/tool_exec/post_batch.hpp"
#include "ai/session/tool_exec/result_markers.hpp"
#include "ai/tasks/task_board_ops.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::session {

namespace {

constexpr std::string_view kClearPhrases[] = {"清空任务", "清空面板", "重置上下文", "重置任务",
                                              "清除任务", "清空聊天", "重置对话", "clear task",
                                              "reset context", "clear panel", "clear workflow"};
constexpr std::string_view kPhraseEnds[] = {" ", "，", ",", "：", ":"};

constexpr std::string_view kClearRefusal =
    "拒绝 action=clear：仅当用户明确要求「清空任务面板/重置上下文」时才可使用。请改用 clear_completed "
    "清理已完成项，或使用 obsolete 标记过时任务；勿反复调用 clear。";

constexpr std::string_view kDelegationUnavailable = "委派在此构建中不可用";

bool newest_user_message_asks_to_clear(const Session& session) {
  const auto& messages = session.ui_messages();
  for (auto it = messages.rbegin(); it != messages.rend(); ++it)
    if (it->role == chat::UiRole::User) return asks_to_clear_board(it->text);
  return false;
}

// The grant check and the request of the delegation authorisation belong to the delegation code,
// reached through the session's services; services that cannot ask answer that delegation is not
// available.
std::optional<std::string> request_authorisation(Session& session, std::string_view reason) {
  return services_of(session).request_delegation_authorization(session, reason);
}

std::optional<std::string> subtask(Session& session, const TaskActionFields& f) {
  const std::string_view parent = f.parent_id.empty() ? tasks::kChatTurnTaskId : f.parent_id;
  const auto assignee = f.agent_id.empty() ? std::nullopt : std::optional<std::string_view>(f.agent_id);
  tasks::sync_background_task_board(session.task_board, parent, f.task_id, f.title, assignee);
  if (f.agent_id.empty() || services_of(session).delegation_granted(session)) return std::nullopt;
  if (!request_authorisation(session, fmt::format("子任务「{}」标记委派给 {}", f.title, f.agent_id)))
    return fmt::format("📣 子任务已挂 {}，{}: {}", f.agent_id, kDelegationUnavailable, f.title);
  return fmt::format("📣 子任务已挂 {}，等待委派授权: {}", f.agent_id, f.title);
}

std::optional<std::string> delegate(Session& session, const TaskActionFields& f) {
  const auto assignee = f.agent_id.empty() ? std::nullopt : std::optional<std::string_view>(f.agent_id);
  tasks::sync_background_task_board(session.task_board, tasks::kChatTurnTaskId, f.task_id, f.title, assignee);
  auto& services = services_of(session);
  if (!services.delegation_granted(session)) {
    const auto asked = request_authorisation(session, fmt::format("任务「{}」建议委派给 {}", f.title, f.agent_id));
    return fmt::format("📣 委派待授权: {}\n{}", f.title, asked.value_or(std::string(kDelegationUnavailable)));
  }
  tools::DelegationRequest request;
  request.agent_id = std::string(f.agent_id);
  request.task = std::string(f.title);
  const auto registered = services.register_delegation(session, request, "");
  constexpr std::string_view kDenied = "__DELEGATION_DENIED__:";
  if (std::string_view(registered).starts_with(kDenied))
    return fmt::format("{}（子任务「{}」）", delegation_refusal_text(std::string_view(registered).substr(kDenied.size())),
                       f.title);
  return fmt::format("⏳ 已委派给 {}: {}", registered, f.title);
}

}  // namespace

bool asks_to_clear_board(std::string_view text) {
  const std::string lower = base::ascii_lower(base::trim_unicode_space(text));
  for (const auto phrase : kClearPhrases) {
    if (lower == phrase) return true;
    if (!std::string_view(lower).starts_with(phrase)) continue;
    const std::string_view rest = std::string_view(lower).substr(phrase.size());
    for (const auto end : kPhraseEnds)
      if (rest.starts_with(end)) return true;
  }
  return false;
}

TaskActionAnswer apply_task_action(Session& session, const TaskActionFields& f) {
  const auto& board = session.task_board;
  const auto& a = f.action;
  TaskActionAnswer answer;
  if (a == "begin") {
    tasks::switch_board_conversation(board, f.title, f.task_id, session.conversation_id);
  } else if (a == "start") {
    tasks::start_board_task(board, f.task_id);
  } else if (a == "done") {
    tasks::set_board_task_result(board, f.task_id, f.detail);
  } else if (a == "fail") {
    tasks::apply_board_task_update(board, f.task_id, f.detail);
    answer.notice = fmt::format("❌ 任务失败: {}", f.title);
  } else if (a == "block") {
    tasks::block_board_task(board, f.task_id, f.detail.empty() ? f.title : f.detail);
    answer.notice = fmt::format("🚫 任务阻塞: {}", f.title);
  } else if (a == "obsolete") {
    tasks::obsolete_board_task(board, f.task_id);
  } else if (a == "clear_completed") {
    tasks::clear_completed_board_tasks(board);
  } else if (a == "subtask") {
    answer.notice = subtask(session, f);
  } else if (a == "delegate") {
    answer.notice = delegate(session, f);
  } else if (a == "clear") {
    if (!newest_user_message_asks_to_clear(session)) {
      answer.override_result = std::string(kClearRefusal);
      return answer;
    }
    if (session.tool_batch_depth > 0 || session.current_tool_batch)
      session.post_batch.task_context_reset = true;  // runs when the batch has closed
    else
      reset_task_context(session);
  }
  log::info("ai.task", fmt::format("📋 {} {}", a, f.title));
  return answer;
}

}  // namespace zelt::session
