// The task-board actions of the workflow tool: begin, start, done, fail, block, obsolete,
// clear_completed, subtask, delegate and clear, applied to the session's task board. Gives the
// result override (only a refused clear has one: it replaces the tool's result) and the notice
// for the conversation's display. On the session's thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelt::session {

struct Session;

struct TaskActionFields {
  std::string_view action;
  std::string_view task_id;
  std::string_view title;
  std::string_view parent_id;
  std::string_view detail;
  std::string_view agent_id;
};

struct TaskActionAnswer {
  std::optional<std::string> override_result;
  std::optional<std::string> notice;
};

TaskActionAnswer apply_task_action(Session& session, const TaskActionFields& fields);

// Whether `text` (a user message) asks to clear the task board or reset the context: trimmed and
// lower-cased, it is one of the phrases, or begins with one followed by " ", "，", ",", "：" or ":".
bool asks_to_clear_board(std::string_view text);

}  // namespace zelt::session
