#include "ai/web_console/task_board.hpp"

#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/tasks/task_board_store.hpp"
#include "ai/tasks/workflow/workflow_runs.hpp"
#include "base/overloaded.hpp"

namespace zelt::web_console {

namespace {

constexpr std::string_view kColumns[] = {"pending", "in_progress", "blocked", "failed", "done", "obsolete", "unconfirmed"};

// The column word of a status and its reason text (Failed and Blocked only).
struct ColumnOf {
  std::string_view column;
  const std::string* reason = nullptr;
};

ColumnOf column_of(const tasks::TaskStatus& status) {
  namespace s = tasks::task_status;
  return std::visit(base::Overloaded{
                        [](const s::Pending&) { return ColumnOf{"pending"}; },
                        [](const s::InProgress&) { return ColumnOf{"in_progress"}; },
                        [](const s::Completed&) { return ColumnOf{"done"}; },
                        [](const s::Failed& f) { return ColumnOf{"failed", &f.reason}; },
                        [](const s::Blocked& b) { return ColumnOf{"blocked", &b.reason}; },
                        [](const s::Obsolete&) { return ColumnOf{"obsolete"}; },
                        [](const s::Unconfirmed&) { return ColumnOf{"unconfirmed"}; },
                    },
                    static_cast<const tasks::TaskStatus::variant&>(status));
}

nlohmann::json text_or_null(const std::optional<std::string>& text) { return text ? nlohmann::json(*text) : nullptr; }

}  // namespace

nlohmann::json board_item_json(const tasks::TaskItem& item) {
  const ColumnOf column = column_of(item.status);
  nlohmann::json children = nlohmann::json::array();
  for (const auto& child : item.children) children.push_back(board_item_json(child));
  return {{"id", item.id},
          {"title", item.title},
          {"column", column.column},
          {"assigned_to", text_or_null(item.assigned_to)},
          {"detail", item.detail},
          {"reason", column.reason ? nlohmann::json(*column.reason) : nlohmann::json(nullptr)},
          {"created_at_secs", item.created_at_secs},
          {"children", std::move(children)}};
}

nlohmann::json workflow_node_json(const tasks::WorkflowNode& node) {
  return {{"id", node.id},
          {"agent_id", node.agent_id},
          {"status", node.status.empty() ? std::string("pending") : node.status},
          {"result_summary", node.result_summary},
          {"output_gates", node.output_gates},
          {"depends_on", node.depends_on}};
}

std::string task_board_json() {
  const tasks::BackgroundTaskBoard board = tasks::load_task_board();
  const std::vector<tasks::TaskItem> items = tasks::snapshot_task_board(board);
  nlohmann::json columns = nlohmann::json::object();
  for (const std::string_view column : kColumns) columns[std::string(column)] = nlohmann::json::array();
  for (const auto& item : items) {
    nlohmann::json view = board_item_json(item);
    columns[view["column"].get<std::string>()].push_back(std::move(view));
  }
  nlohmann::json workflow = nullptr;
  if (const auto run = tasks::latest_workflow_run()) {
    nlohmann::json nodes = nlohmann::json::array();
    for (const auto& node : run->dag.nodes) nodes.push_back(workflow_node_json(node));
    workflow = {{"workflow_id", run->workflow_id}, {"run_id", run->run_id}, {"nodes", std::move(nodes)}};
  }
  const nlohmann::json document{{"active", tasks::board_is_active(board)},
                                {"conversation_id", text_or_null(tasks::board_conversation_id(board))},
                                {"count", items.size()},
                                {"columns", std::move(columns)},
                                {"workflow", std::move(workflow)}};
  return document.dump();
}

}  // namespace zelt::web_console
