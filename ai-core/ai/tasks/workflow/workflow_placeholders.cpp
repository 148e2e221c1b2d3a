#include "ai/tasks/workflow/workflow_placeholders.hpp"

#include <utility>

namespace zelt::tasks {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

template <typename Node>
void fill_node(Node& node, const WorkflowRunVars& vars) {
  node.task = substitute_workflow_placeholders(node.task, vars, node.id);
  for (auto& gate : node.output_gates) gate = substitute_workflow_placeholders(gate, vars, node.id);
}

}  // namespace

std::string substitute_workflow_placeholders(std::string_view text, const WorkflowRunVars& vars,
                                             std::optional<std::string_view> node_id) {
  std::string out(text);
  const std::pair<std::string_view, std::string_view> table[] = {
      {"{date}", vars.date},          {"{time}", vars.time},
      {"{datetime}", vars.datetime},  {"{run_id}", vars.run_id},
      {"{workflow_id}", vars.workflow_id}, {"{workspace}", vars.workspace},
      {"{cwd}", vars.workspace},
  };
  for (const auto& [placeholder, value] : table) replace_all(out, placeholder, value);
  if (node_id) replace_all(out, "{node_id}", *node_id);
  return out;
}

void apply_placeholders_to_workflow(WorkflowFile& workflow, const WorkflowRunVars& vars) {
  workflow.description = substitute_workflow_placeholders(workflow.description, vars, std::nullopt);
  for (auto& node : workflow.nodes) fill_node(node, vars);
}

void apply_placeholders_to_dag(WorkflowDag& dag, const WorkflowRunVars& vars) {
  for (auto& node : dag.nodes) fill_node(node, vars);
}

}  // namespace zelt::tasks
