// What a draft would do when applied, as the draft command shows it before a person approves:
// the definition read and rendered (defaults showing), the checks computed afresh, the next run
// times of its schedule, and for workflows the waves in which the nodes would run and the change
// against the workflow file stored now. Nothing is changed. Any thread (reads files).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tasks/automation/automation_draft.hpp"
#include "ai/tasks/task_schedule.hpp"
#include "ai/tasks/workflow/workflow_file.hpp"
#include "base/error.hpp"

namespace zelt::config {
struct AiConfig;
}

namespace zelt::automation {

// How a proposed workflow differs from the stored one; nodes are matched by exact id.
struct DraftDiff {
  std::vector<std::string> added;    // in the proposal only, in its order
  std::vector<std::string> removed;  // in the stored file only, in its order
  std::vector<std::string> changed;  // in both with another agent, task, dependencies, flag, retry or gates
  bool description_changed = false;
  bool schedule_changed = false;  // one side scheduled and the other not, or another cron text
  std::string existing_name;      // the stored workflow's id
  bool operator==(const DraftDiff&) const = default;
};

struct DraftPreview {
  std::string draft_id;
  std::string title;
  tasks::DraftKind kind = tasks::DraftKind::Task;
  // Tasks: the task as read, pretty JSON; workflows: the workflow as YAML.
  std::string definition_text;
  std::vector<std::vector<std::string>> waves;  // workflows only
  std::size_t max_parallel = 0;                 // the largest wave; 1 for tasks
  std::vector<std::int64_t> next_runs;          // up to five, Unix seconds
  std::vector<tasks::ValidationIssue> issues;
  std::optional<DraftDiff> diff;  // workflow drafts with a workflow base whose file reads
};

// Up to five run times after `now`, each the next after the one before; it stops at the first
// time that does not move forward (a past once).
std::vector<std::int64_t> upcoming_run_times(const tasks::TaskSchedule& schedule, std::int64_t now);

// The waves of a workflow: each wave the remaining nodes (in node order) whose dependencies all
// ran in earlier waves. Nodes in a cycle or waiting for an unknown id are in no wave.
std::vector<std::vector<std::string>> workflow_waves(const tasks::WorkflowFile& workflow);

// The change from `stored` to `proposed`.
DraftDiff diff_workflows(const tasks::WorkflowFile& stored, const tasks::WorkflowFile& proposed);

// The preview of the stored draft `draft_id` at `now`: "草稿 `{}` 不存在"; a definition that does not
// read as its kind's record: "草稿 <definition key> 不是合法任务: {}" or "… 不是合法 WorkflowFile: {}"
// (the key named through kDraftDefinitionKey); "任务渲染失败: {}" or "渲染工作流 YAML 失败: {}".
Result<DraftPreview> preview_automation_draft(const config::AiConfig& config, std::string_view draft_id,
                                              std::int64_t now);

}  // namespace zelt::automation
