#include "ai/session/tool_call_board.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/session/session.hpp"
#include "ai/session/tool_exec/tool_batch.hpp"
#include "ai/tasks/task_board_ops.hpp"
#include "ai/tool_verify/tool_call_description.hpp"
#include "base/text_truncate.hpp"
#include "i18n/localisation.hpp"

namespace zelt::session {

namespace {

constexpr std::array<std::string_view, 26> kTracked{
    "git_log",          "git_diff",          "bg_shell",          "read_file",          "fetch_url",
    "web_search",       "write_file",        "search_files",      "list_symbols",       "memory_search",
    "list_directory",   "read_image_file",   "search_in_files",   "get_diagnostics",    "read_files_batch",
    "outline_document", "notebook_run_all",  "terminal_command",  "notebook_add_cell",  "notebook_set_cell",
    "notebook_run_cell", "run_project_tests", "run_shell_command", "delegate_to_agent", "search_conversations",
    "notebook_remove_cell"};

constexpr std::size_t kBriefChars = 40;
constexpr std::size_t kDetailChars = 60;

// How a tracked tool's line is made: the message id, and the argument it names (empty: none)
// with the call's keys it is read from and its default.
struct BriefRow {
  std::array<std::string_view, 3> tools;  // unused places empty
  std::string_view id;
  std::string_view arg;
  std::array<std::string_view, 2> keys;  // unused places empty
  std::string_view fallback;
};

const BriefRow kBriefRows[] = {
    {{"read_file", "read_image_file", "read_files_batch"}, "common-task-read-file", "path", {"path"}, "?"},
    {{"write_file"}, "common-task-write-file", "path", {"path"}, "?"},
    {{"list_directory"}, "common-task-list-directory", "path", {"path"}, "."},
    {{"search_files", "search_in_files"}, "common-task-search-files", "query", {"query"}, "…"},
    {{"memory_search"}, "common-task-memory-search", "query", {"query"}, "…"},
    {{"web_search", "fetch_url"}, "common-task-web-search", "query", {"query", "url"}, "…"},
    {{"run_shell_command", "bg_shell", "terminal_command"}, "common-task-shell", "command", {"command"}, ""},
    {{"delegate_to_agent"}, "common-task-delegate", "agent", {"agent_id"}, "?"},
    {{"git_diff"}, "common-task-git-diff", "", {}, ""},
    {{"git_log"}, "common-task-git-log", "", {}, ""},
    {{"get_diagnostics"}, "common-task-diagnostics", "", {}, ""},
    {{"list_symbols", "outline_document"}, "common-task-analyze-docs", "", {}, ""},
    {{"run_project_tests"}, "common-task-run-tests", "", {}, ""},
    {{"notebook_add_cell", "notebook_set_cell", "notebook_remove_cell"}, "common-task-notebook-edit", "", {}, ""},
    {{"notebook_run_cell", "notebook_run_all"}, "common-task-notebook-run", "", {}, ""},
};

std::string argument_of(const BriefRow& row, const nlohmann::json& args) {
  for (const auto key : row.keys) {
    if (key.empty() || !args.is_object()) break;
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) continue;
    const auto& text = it->get_ref<const std::string&>();
    return row.id == "common-task-shell" ? std::string(base::prefix_chars(text, kBriefChars)) : text;
  }
  return std::string(row.fallback);
}

std::string tool_entry_id(std::string_view call_id) { return fmt::format("tool_{}", call_id); }

// The first child (top-level tasks in order, each task's children in order) with `pred`.
template <class Pred>
const tasks::TaskItem* first_child(const std::vector<tasks::TaskItem>& board, Pred&& pred) {
  for (const auto& task : board)
    for (const auto& child : task.children)
      if (pred(child)) return &child;
  return nullptr;
}

}  // namespace

bool is_board_tracked_tool(std::string_view name) {
  return std::find(kTracked.begin(), kTracked.end(), name) != kTracked.end();
}

std::string describe_tool_call_brief(std::string_view name, const nlohmann::json& args) {
  const auto tag = i18n::current_locale();
  for (const auto& row : kBriefRows) {
    if (name.empty() || std::find(row.tools.begin(), row.tools.end(), name) == row.tools.end()) continue;
    if (row.arg.empty()) return i18n::translate_key_with_args(tag, row.id, {});
    const std::string value = argument_of(row, args);
    return i18n::translate_key_with_args(tag, row.id, {{row.arg, value}});
  }
  const auto action = verify::describe_tool_call_action(verify::process_message_catalogue(tag), name, args);
  return fmt::format("🔧 {}: {}", name, base::prefix_chars(action.value_or(std::string()), kBriefChars));
}

void add_tool_call_board_entry(Session& session, std::string_view call_id, std::string_view name,
                               const nlohmann::json& args, const std::optional<std::string_view>& assignee) {
  if (!is_board_tracked_tool(name) || !session.task_board) return;
  const auto& board = session.task_board;
  tasks::add_board_task(board, tasks::kChatTurnTaskId, tasks::kChatTurnTaskTitle, session.conversation_id);
  tasks::sync_background_task_board(board, tasks::kChatTurnTaskId, tool_entry_id(call_id),
                                    describe_tool_call_brief(name, args), assignee);
}

void record_tool_call_outcome(Session& session, std::string_view call_id, std::string_view name, bool succeeded,
                              std::string_view result) {
  if (!is_board_tracked_tool(name) || !session.task_board) return;
  const auto& board = session.task_board;
  const std::string id = tool_entry_id(call_id);
  const std::string detail(base::prefix_chars(result, kDetailChars));
  const auto before = tasks::snapshot_task_board(board);
  const auto* entry = first_child(before, [&](const tasks::TaskItem& t) { return t.id == id; });
  const std::string label = entry != nullptr ? entry->title : std::string(name);
  const auto status = [&session](std::string text) {
    if (session.event_sink) emit_turn_status(*session.event_sink, std::move(text));
  };
  if (!succeeded) {
    tasks::apply_board_task_update(board, id, detail);
    emit_session_notice(session, status, "common-core-step-failed", {{"label", label}, {"detail", detail}});
    return;
  }
  tasks::set_board_task_result(board, id, detail);
  const auto after = tasks::snapshot_task_board(board);
  const auto* next = first_child(after, [](const tasks::TaskItem& t) {
    return std::holds_alternative<tasks::task_status::Pending>(t.status) ||
           std::holds_alternative<tasks::task_status::InProgress>(t.status);
  });
  if (next != nullptr)
    emit_session_notice(session, status, "common-core-step-done-next", {{"label", label}, {"next", next->title}});
  else
    emit_session_notice(session, status, "common-core-step-done", {{"label", label}});
}

}  // namespace zelt::session
