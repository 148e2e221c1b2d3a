#include "ai/builtin_tools/workflow_tools.hpp"

#include <algorithm>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ai/automation/draft_creation.hpp"
#include "ai/config/folder_authorisation.hpp"
#include "ai/tasks/workflow/workflow_dry_run.hpp"
#include "ai/tasks/workflow/workflow_folder.hpp"
#include "ai/tasks/workflow/workflow_graph.hpp"
#include "ai/tasks/workflow/workflow_nodes.hpp"
#include "ai/tasks/workflow/workflow_placeholders.hpp"
#include "ai/tasks/workflow/workflow_progress.hpp"
#include "ai/tasks/workflow/workflow_runs.hpp"
#include "ai/tool_catalog/execute/delegation_marker.hpp"
#include "ai/tool_catalog/execute/tool_body_registry.hpp"
#include "ai/tool_catalog/execute/workflow_run_marker.hpp"
#include "ai/tool_catalog/tool_arg_parsers.hpp"
#include "base/record/record.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::tools::builtin {
namespace {

using Failure = std::unexpected<std::string>;

constexpr std::size_t kMaxBatchNodes = 8;
constexpr std::size_t kListedDescriptionChars = 60;
constexpr std::size_t kListedWarnings = 5;

struct WorkflowStateSlot {
  std::mutex mu;
  WorkflowStateSource source;  // guarded by mu
};
WorkflowStateSlot& workflow_state_slot() {
  static WorkflowStateSlot slot;
  return slot;
}

// The trimmed string `key`; none when it is missing, of another type or blank.
std::optional<std::string> workflow_text_arg(const nlohmann::json& arguments, std::string_view key) {
  const auto text = optional_str_arg(arguments, key);
  if (!text) return std::nullopt;
  const std::string_view trimmed = base::trim_unicode_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string status_text(const tasks::WorkflowDag& dag) {
  return fmt::format("{}", fmt::join(tasks::render_workflow_status(dag), "\n"));
}

// The inline graph: a value, or (as the tool's schema offers it) a text holding one.
std::optional<nlohmann::json> inline_dag_value(const nlohmann::json& arguments) {
  if (!arguments.is_object()) return std::nullopt;
  const auto it = arguments.find("dag");
  if (it == arguments.end() || it->is_null() || (it->is_object() && it->empty())) return std::nullopt;
  if (!it->is_string()) return *it;
  const std::string_view text = base::trim_unicode_space(it->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return *it;  // the reader names the text's type
  if (parsed.is_null() || (parsed.is_object() && parsed.empty())) return std::nullopt;
  return parsed;
}

// The saved run taken up again: its node states stay; agent, task, dependencies and the optional
// flag come again from the file, and nodes new in the file join as waiting.
void refresh_from_file(tasks::WorkflowDag& dag, const tasks::WorkflowFile& workflow) {
  const auto index = tasks::index_workflow_file_nodes(workflow);
  for (auto& node : dag.nodes) {
    const auto it = index.find(node.id);
    if (it == index.end()) continue;
    node.agent_id = it->second.agent_id;
    node.task = it->second.task;
    node.depends_on = it->second.depends_on;
    node.optional = it->second.optional;
  }
  for (const auto& file_node : workflow.nodes) {
    const bool known = std::any_of(dag.nodes.begin(), dag.nodes.end(),
                                   [&](const tasks::WorkflowNode& node) { return node.id == file_node.id; });
    if (!known) dag.nodes.push_back(tasks::workflow_nodes_from_file(std::span(&file_node, 1)).front());
  }
}

tasks::WorkflowRunState new_run(std::string_view workflow_id, tasks::WorkflowDag dag) {
  auto state = tasks::new_workflow_run_state(workflow_id, std::move(dag));
  state.dag.run_id = state.run_id;
  return state;
}

// The run of the stored workflow `workflow_id` to work on.
std::expected<tasks::WorkflowRunState, std::string> stored_workflow_run(const tasks::WorkflowFile& workflow,
                                                                       const std::string& workflow_id,
                                                                       const std::optional<std::string>& resume_run_id) {
  if (resume_run_id) {
    auto resumed = tasks::load_workflow_run(workflow_id, *resume_run_id);
    if (!resumed) return Failure(std::move(resumed.error().message));
    return std::move(*resumed);
  }
  if (const auto latest_id = tasks::latest_workflow_run_id(workflow_id)) {
    if (auto latest = tasks::load_workflow_run(workflow_id, *latest_id); latest && !tasks::workflow_dag_is_finished(latest->dag)) {
      refresh_from_file(latest->dag, workflow);
      return std::move(*latest);
    }
  }
  auto dag = tasks::build_workflow_dag(workflow);
  if (!dag) return Failure(std::move(dag.error().message));
  return new_run(workflow_id, std::move(*dag));
}

std::size_t batch_size(const config::AiConfig& config) {
  return std::clamp<std::size_t>(config.task.workflow_max_parallel, 1, kMaxBatchNodes);
}

}  // namespace

std::string workflow_list_tool() {
  const auto names = tasks::list_workflow_files();
  if (names.empty()) return fmt::format("暂无磁盘工作流。请在 {} 添加 <id>.yaml", tasks::workflows_dir().string());
  std::vector<std::string> lines{"磁盘工作流："};
  for (const auto& name : names) {
    const auto workflow = tasks::load_workflow(name);
    if (!workflow) {
      lines.push_back(fmt::format("  - {}  (加载失败)", name));
      continue;
    }
    lines.push_back(fmt::format("  - {}  {}  ({} 节点)", name,
                                base::prefix_chars(workflow->description, kListedDescriptionChars),
                                workflow->nodes.size()));
  }
  return fmt::format("{}", fmt::join(lines, "\n"));
}

std::expected<std::string, std::string> run_workflow_tool(const nlohmann::json& arguments, const ToolContext& context) {
  const config::AiConfig& config = context_config(context);
  if (!config.task.workflow_dag_enabled) return Failure("workflow_dag_enabled=false，请在 task 配置中启用");
  const bool dry_run = true_flag_arg(arguments, "dry_run");
  const auto workflow_id = workflow_text_arg(arguments, "workflow_id");
  const auto resume_run_id = workflow_text_arg(arguments, "resume_run_id");
  const auto workspace = config::resolve_workspace_root(config);

  tasks::WorkflowRunState run;
  std::optional<tasks::WorkflowFile> workflow;
  if (!workflow_id) {
    const auto value = inline_dag_value(arguments);
    if (!value) return Failure("请提供 dag 或 workflow_id");
    auto dag = tasks::parse_workflow_dag_json(*value);
    if (!dag) return Failure(std::move(dag.error().message));
    if (auto valid = tasks::validate_workflow_dag(*dag); !valid) return Failure(std::move(valid.error().message));
    const std::string run_workflow_id = workflow_run_workflow_id(dag->id, std::nullopt);
    run = new_run(run_workflow_id, std::move(*dag));
  } else {
    auto loaded = tasks::load_workflow(*workflow_id);
    if (!loaded) return Failure(std::move(loaded.error().message));
    workflow = std::move(*loaded);
    auto stored = stored_workflow_run(*workflow, *workflow_id, resume_run_id);
    if (!stored) return Failure(std::move(stored.error()));
    run = std::move(*stored);
  }
  tasks::apply_placeholders_to_dag(
      run.dag, tasks::workflow_run_vars(run.workflow_id, run.run_id, run.started_at_secs, workspace));

  if (dry_run) {
    if (!workflow) return fmt::format("🔍 dry_run\n{}", status_text(run.dag));
    auto preview = tasks::dry_run_workflow(*workflow, workspace, run.dag);
    if (!preview) return Failure(std::move(preview.error().message));
    return std::move(*preview);
  }

  auto ready = tasks::dispatchable_workflow_nodes(run.dag, {}, workspace);
  ready.resize(std::min(ready.size(), batch_size(config)));
  if (ready.empty()) {
    if (auto saved = tasks::save_workflow_run(run); !saved) return Failure(std::move(saved.error().message));
    return fmt::format("Workflow 无就绪节点。run_id={}\n{}", run.run_id, status_text(run.dag));
  }
  nlohmann::json batch = nlohmann::json::array();
  for (const tasks::WorkflowNode* node : ready)
    batch.push_back({{"agent_id", node->agent_id}, {"task", fmt::format("[workflow:{}] {}", node->id, node->task)}});
  // The batch goes out even when the run file cannot be written: the nodes' results reach the
  // session's graph either way.
  if (auto saved = tasks::save_workflow_run(run); !saved) log::warn("ai.workflow", saved.error().message);
  return fmt::format("{}{}{}{}", kDelegationBatchMarker, batch.dump(), kWorkflowRunSeparator, run.run_id);
}

std::string workflow_status_tool(const ToolContext& context) {
  WorkflowStateSource source;
  {
    std::lock_guard lock(workflow_state_slot().mu);
    source = workflow_state_slot().source;
  }
  if (source) {
    if (const auto state = source(context)) {
      const auto parsed = nlohmann::json::parse(*state, nullptr, false);
      if (parsed.is_object()) {
        const auto summary = optional_str_arg(parsed, "workflow_summary");
        if (summary && !summary->empty()) return *summary;
      }
    }
  }
  return "当前无活跃 Workflow DAG（可用 run_workflow / workflow_list）。";
}

std::expected<std::string, std::string> workflow_draft_tool(const nlohmann::json& arguments,
                                                            const ToolContext& context) {
  auto base_id = workflow_text_arg(arguments, "base_id");
  if (!base_id) base_id = workflow_text_arg(arguments, "workflow_id");
  tasks::WorkflowFile workflow;
  if (const auto yaml = optional_str_arg(arguments, "yaml"); yaml && !base::trim_unicode_space(*yaml).empty()) {
    auto read = tasks::parse_workflow_text(*yaml, base_id.value_or("draft"));
    if (!read) return Failure(std::move(read.error().message));
    workflow = std::move(*read);
  } else {
    const auto value = arguments.is_object() ? arguments.find("json") : arguments.end();
    if (!arguments.is_object() || value == arguments.end() || value->is_null())
      return Failure("workflow draft 需要 `yaml` 或 `json`");
    auto read = record::from_json<tasks::WorkflowFile>(*value);
    if (!read) return Failure(fmt::format("json 不是合法 WorkflowFile: {}", read.error().message));
    workflow = std::move(*read);
  }
  std::optional<tasks::DraftBase> draft_base;
  if (const auto hash = workflow_text_arg(arguments, "base_hash")) {
    // A base is named by the stem of the file it would replace, as applying compares it.
    const std::string named = workflow_text_arg(arguments, "base_id").value_or(workflow.id);
    draft_base = tasks::DraftBase{tasks::DraftKind::Workflow, tasks::workflow_file_stem(named), *hash};
  }
  auto created = automation::create_workflow_draft(context_config(context), optional_str_arg(arguments, "title"),
                                                   effective_agent_id(context), workflow, std::move(draft_base));
  if (!created) return Failure(std::move(created.error().message));
  std::string reply = fmt::format(
      "✅ 自动化草稿已创建 (id: {})\n类型: Workflow\n校验: 0 error / {} warning\n批准前不会写入 workflows/ "
      "或创建调度任务。\n请到桌面「设置 → 自动化 → 草稿」预览并批准。",
      created->id, automation::draft_warning_count(*created));
  std::size_t listed = 0;
  for (const auto& issue : created->validation.issues) {
    if (issue.level != tasks::IssueLevel::Warning || listed == kListedWarnings) continue;
    reply += fmt::format("\n- ⚠️ {}: {}", issue.field, issue.message);
    ++listed;
  }
  return reply;
}

void install_workflow_state_source(WorkflowStateSource source) {
  std::lock_guard lock(workflow_state_slot().mu);
  workflow_state_slot().source = std::move(source);
}

void register_workflow_tool_bodies() {
  const auto from = [](std::expected<std::string, std::string> result) {
    return result ? ToolBodyOutcome::output(std::move(*result)) : ToolBodyOutcome::failed(std::move(result.error()));
  };
  register_tool_body("workflow_list", ToolRoad::Dispatcher,
                     [](const ToolBodyCall&) { return ToolBodyOutcome::output(workflow_list_tool()); });
  register_tool_body("run_workflow", ToolRoad::Dispatcher,
                     [from](const ToolBodyCall& call) { return from(run_workflow_tool(call.arguments, call.context)); });
  register_tool_body("workflow_status", ToolRoad::Dispatcher, [](const ToolBodyCall& call) {
    return ToolBodyOutcome::output(workflow_status_tool(call.context));
  });
  register_tool_body("workflow_draft", ToolRoad::Dispatcher,
                     [from](const ToolBodyCall& call) { return from(workflow_draft_tool(call.arguments, call.context)); });
}

}  // namespace zelt::tools::builtin
