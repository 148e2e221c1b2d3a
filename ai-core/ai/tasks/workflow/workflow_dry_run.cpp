#include "ai/tasks/workflow/workflow_dry_run.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "ai/tasks/workflow/workflow_graph.hpp"
#include "ai/tasks/workflow/workflow_placeholders.hpp"
#include "ai/tasks/workflow/workflow_run_vars.hpp"
#include "base/text_truncate.hpp"

namespace zelt::tasks {

namespace {

constexpr std::string_view kDryRunId = "dry-run";
constexpr std::size_t kTaskPreviewChars = 120;

}  // namespace

Result<std::string> dry_run_workflow(const WorkflowFile& workflow, const std::optional<std::filesystem::path>& workspace,
                                     const std::optional<WorkflowDag>& supplied, const base::WallClock& clock) {
  WorkflowFile filled = workflow;
  const auto now = static_cast<std::int64_t>(base::unix_secs_at(clock()));
  apply_placeholders_to_workflow(filled, workflow_run_vars(filled.id, kDryRunId, now, workspace, clock));
  WorkflowDag dag = ZELT_TRY(build_workflow_dag(filled));
  if (supplied && (supplied->id == dag.id || dag.id.empty())) {
    for (auto& node : dag.nodes) {
      const auto known = std::find_if(supplied->nodes.begin(), supplied->nodes.end(),
                                      [&](const WorkflowNode& other) { return other.id == node.id; });
      if (known == supplied->nodes.end()) continue;
      node.status = known->status;
      node.result_summary = known->result_summary;
    }
  }
  const WorkflowFileNodeIndex index = index_workflow_file_nodes(filled);
  const auto ready = dispatchable_workflow_nodes(dag, index, workspace);

  std::vector<std::string> lines;
  lines.push_back(fmt::format("🔍 Workflow dry_run `{}`", filled.id));
  lines.push_back(filled.description);
  lines.push_back(fmt::format("{}", fmt::join(render_workflow_status(dag), "\n")));
  lines.push_back(fmt::format("就绪节点（将委派）: {}", ready.size()));
  lines.emplace_back("变量：{date} {time} {datetime} {run_id} {workflow_id} {workspace}/{cwd} {node_id}");
  for (const WorkflowNode* node : ready) {
    const auto entry = index.find(node->id);
    const bool optional = entry != index.end() && entry->second.optional;
    const bool gated = entry != index.end() && !entry->second.output_gates.empty();
    lines.push_back(fmt::format("  → {} / {} optional={}{}", node->id, node->agent_id, optional ? "true" : "false",
                                gated ? " [gates]" : ""));
    lines.push_back(fmt::format("     {}", base::prefix_chars(node->task, kTaskPreviewChars)));
  }
  return fmt::format("{}", fmt::join(lines, "\n"));
}

}  // namespace zelt::tasks
