// A workflow as a person writes it or an agent proposes it: named agent tasks (its nodes) with the
// nodes each waits for, and an optional schedule. A workflow file is JSON or YAML with the same
// keys, types, defaults and required keys. Reading one runs nothing: agents, tasks and schedules
// are checked when a run is built from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tasks/task_keys.hpp"
#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::tasks {

// Every key is written; an absent agent is written as null.
struct WorkflowSchedule {
  std::string cron;
  std::optional<std::string> agent_id;  // the agent that runs the scheduled workflow
  bool enabled = true;  // a schedule written without `enabled` is in force
  bool operator==(const WorkflowSchedule&) const = default;
};
constexpr auto record_fields(record::of<WorkflowSchedule>) {
  using S = WorkflowSchedule;
  return record::describe<S>("WorkflowSchedule", record::defaults, record::field("cron", &S::cron, record::required),
                             record::field("agent_id", &S::agent_id), record::field("enabled", &S::enabled))
      .with(record::LengthCount::elements_read);
}

// One node as the file gives it; the running graph's node adds its state. Every key is written.
struct WorkflowFileNode {
  std::string id;  // unique within the workflow
  std::string agent_id;
  std::string task;
  std::vector<std::string> depends_on;  // ids of the nodes that must finish first
  bool optional = false;
  std::uint32_t retry = 0;  // how often a failed node is tried again
  std::vector<std::string> output_gates;  // files that must exist before the next nodes start
  bool operator==(const WorkflowFileNode&) const = default;
};
constexpr auto record_fields(record::of<WorkflowFileNode>) {
  using N = WorkflowFileNode;
  return record::describe<N>("WorkflowFileNode", record::defaults, record::field("id", &N::id, record::required),
                             record::field("agent_id", &N::agent_id, record::required),
                             record::field("task", &N::task, record::required),
                             record::field("depends_on", &N::depends_on), record::field("optional", &N::optional),
                             record::field("retry", &N::retry), record::field("output_gates", &N::output_gates))
      .with(record::LengthCount::elements_read);
}

// `schedule` is left out when there is none; null reads as none.
struct WorkflowFile {
  std::string id;  // empty after reading: the name the workflow was loaded under
  std::string description;
  std::vector<WorkflowFileNode> nodes;  // in file order
  std::optional<WorkflowSchedule> schedule;
  bool operator==(const WorkflowFile&) const = default;
};
constexpr auto record_fields(record::of<WorkflowFile>) {
  using F = WorkflowFile;
  return record::describe<F>("WorkflowFile", record::defaults, record::field("id", &F::id, record::required),
                             record::field("description", &F::description), record::field("nodes", &F::nodes),
                             record::field("schedule", &F::schedule, record::skip_if_none))
      .with(record::LengthCount::elements_read);
}

static_assert(same_keys(record::declared_keys<WorkflowSchedule>(), kWorkflowScheduleKeys));
static_assert(same_keys(record::declared_keys<WorkflowFileNode>(), kWorkflowFileNodeKeys));
static_assert(same_keys(record::declared_keys<WorkflowFile>(), kWorkflowFileKeys));

// The whole JSON text of a workflow file; only white space may follow the record.
Result<WorkflowFile> workflow_file_from_json(std::string_view text);

// The text of a workflow file loaded as `name`: trimmed, read as JSON when it begins with "{"
// ("JSON 解析失败: <error>"), else as YAML ("YAML 解析失败: <error>"). An empty `id` becomes `name`.
Result<WorkflowFile> parse_workflow_text(std::string_view text, std::string_view name);

// A workflow file as JSON text, indented by two spaces, keys in field order.
std::string workflow_file_to_json(const WorkflowFile& workflow);

// A workflow file as YAML text in block style, keys in field order (`schedule` left out when there
// is none, an absent schedule agent written as null); text values are quoted where YAML would
// read them as another type, so the text reads back as the same record. The writer's failure is
// "渲染工作流 YAML 失败: <error>".
Result<std::string> render_workflow_yaml(const WorkflowFile& workflow);

}  // namespace zelt::tasks
