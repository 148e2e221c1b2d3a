#include "ai/tasks/workflow/workflow_dag.hpp"

#include <nlohmann/json.hpp>

#include "base/record/record_keys.hpp"

namespace zelt::tasks {

Result<WorkflowDag> workflow_dag_from_value(const nlohmann::json& value) { return record::from_json<WorkflowDag>(value); }

Result<WorkflowNode> workflow_node_from_value(const nlohmann::json& value) {
  return record::from_json<WorkflowNode>(value);
}

std::size_t workflow_dag_field_from_str(std::string_view key) { return record::field_position<WorkflowDag>(key); }

std::size_t workflow_node_field_from_str(std::string_view key) { return record::field_position<WorkflowNode>(key); }

ZELT_RECORD_CODEC_DEFINE(WorkflowNode)
ZELT_RECORD_CODEC_DEFINE(WorkflowDag)

}  // namespace zelt::tasks
