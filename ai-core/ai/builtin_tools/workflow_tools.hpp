// The workflow tool (`workflow`, with its internal names `workflow_list`, `run_workflow`,
// `workflow_status` and `workflow_draft`): the model lists the stored workflows, starts, previews
// or continues a run (the ready nodes go back to the session as a delegation batch, which the tool
// batch turns into background delegations), reads the session's workflow summary, and proposes a
// workflow as an automation draft that a person approves later. Bodies run on the tool call's
// thread; runs and drafts are files (see workflow_runs.hpp and draft_store.hpp).
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/tool_catalog/execute/tool_context.hpp"

namespace zelt::tools::builtin {

// "暂无磁盘工作流。请在 {folder} 添加 <id>.yaml", or "磁盘工作流：" and a line per workflow:
// "  - {id}  {first 60 characters of the description}  ({n} 节点)", "  - {id}  (加载失败)".
std::string workflow_list_tool();

// Prepares a run of an inline `dag` or of the stored `workflow_id` (a fresh run, the run
// `resume_run_id`, or the latest unfinished run refreshed from the file), fills its placeholders
// and, unless `dry_run`, saves it and answers with the batch of its ready nodes (at most
// `workflow_max_parallel`, 1 to 8) or "Workflow 无就绪节点。run_id={}\n{status}".
std::expected<std::string, std::string> run_workflow_tool(const nlohmann::json& arguments, const ToolContext& context);

// The session's workflow summary, or "当前无活跃 Workflow DAG（可用 run_workflow / workflow_list）。".
std::string workflow_status_tool(const ToolContext& context);

// Files the workflow of `yaml` (YAML or JSON text) or `json` (a value) as a draft through
// create_workflow_draft; the reply names the draft, counts its warnings and lists the first five.
std::expected<std::string, std::string> workflow_draft_tool(const nlohmann::json& arguments,
                                                            const ToolContext& context);

// The session's workflow-state text (a JSON object with `workflow_summary`) for a call; none when
// the session keeps none. Until the session's host installs one, there is none.
using WorkflowStateSource = std::function<std::optional<std::string>(const ToolContext& context)>;
void install_workflow_state_source(WorkflowStateSource source);

// Registers the four bodies on the dispatcher's road. Start-up, once.
void register_workflow_tool_bodies();

}  // namespace zelt::tools::builtin
