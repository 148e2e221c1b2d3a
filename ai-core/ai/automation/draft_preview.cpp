#include "ai/automation/draft_preview.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/automation/draft_validation.hpp"
#include "ai/automation/workflow_schedule_sync.hpp"
#include "ai/tasks/automation/draft_store.hpp"
#include "ai/tasks/new_task_spec.hpp"
#include "ai/tasks/schedule_time.hpp"
#include "ai/tasks/workflow/workflow_folder.hpp"
#include "base/file_bytes.hpp"
#include "base/record/record.hpp"
#include "base/utf8.hpp"

namespace zelt::automation {
namespace {

constexpr std::size_t kPreviewedRuns = 5;

// The runs a workflow's schedule would make: its cron as the mirror task stores it, in the
// server's zone; none for a cron that the task could not run by.
std::vector<std::int64_t> workflow_next_runs(const tasks::WorkflowFile& workflow, std::int64_t now) {
  if (!workflow.schedule || !cron_is_valid(workflow.schedule->cron)) return {};
  return upcoming_run_times(
      tasks::TaskSchedule{tasks::task_schedule::Cron{tasks::normalize_cron_expr(workflow.schedule->cron), std::nullopt}},
      now);
}

bool same_node_work(const tasks::WorkflowFileNode& a, const tasks::WorkflowFileNode& b) {
  return a.agent_id == b.agent_id && a.task == b.task && a.depends_on == b.depends_on && a.optional == b.optional &&
         a.retry == b.retry && a.output_gates == b.output_gates;
}

const tasks::WorkflowFileNode* node_with_id(const tasks::WorkflowFile& workflow, std::string_view id) {
  const auto it = std::find_if(workflow.nodes.begin(), workflow.nodes.end(),
                               [&](const tasks::WorkflowFileNode& node) { return node.id == id; });
  return it == workflow.nodes.end() ? nullptr : &*it;
}

// The stored workflow the draft's base names, read and parsed; none when any step fails.
std::optional<tasks::WorkflowFile> stored_base_workflow(const tasks::AutomationDraft& draft,
                                                        const tasks::WorkflowFile& proposed) {
  if (!draft.base || draft.base->kind != tasks::DraftKind::Workflow) return std::nullopt;
  const auto path = tasks::find_workflow_file(proposed.id);
  if (!path) return std::nullopt;
  const auto bytes = base::read_file_bytes(*path);
  if (!bytes || !*bytes) return std::nullopt;
  auto stored = tasks::parse_workflow_text(**bytes, tasks::workflow_file_stem(proposed.id));
  if (!stored) return std::nullopt;
  return std::move(*stored);
}

Result<DraftPreview> preview_task(const config::AiConfig& config, DraftPreview preview,
                                  const tasks::AutomationDraft& draft, std::int64_t now) {
  auto task = tasks::new_task_spec_from_value(draft.definition);
  if (!task) {
    return std::unexpected(
        Error(fmt::format("草稿 {} 不是合法任务: {}", tasks::kDraftDefinitionKey, task.error().message)));
  }
  preview.issues = validate_task_spec(config, *task);
  preview.definition_text = record::to_text_pretty(*task);
  preview.next_runs = upcoming_run_times(task->schedule, now);
  preview.max_parallel = 1;
  return preview;
}

Result<DraftPreview> preview_workflow(const config::AiConfig& config, DraftPreview preview,
                                      const tasks::AutomationDraft& draft, std::int64_t now) {
  auto workflow = record::from_json<tasks::WorkflowFile>(draft.definition);
  if (!workflow) {
    return std::unexpected(
        Error(fmt::format("草稿 {} 不是合法 WorkflowFile: {}", tasks::kDraftDefinitionKey, workflow.error().message)));
  }
  preview.issues = validate_workflow_file(config, *workflow);
  preview.waves = workflow_waves(*workflow);
  for (const auto& wave : preview.waves) preview.max_parallel = std::max(preview.max_parallel, wave.size());
  preview.next_runs = workflow_next_runs(*workflow, now);
  if (const auto stored = stored_base_workflow(draft, *workflow)) preview.diff = diff_workflows(*stored, *workflow);
  preview.definition_text = ZELT_TRY(tasks::render_workflow_yaml(*workflow));
  return preview;
}

}  // namespace

std::vector<std::int64_t> upcoming_run_times(const tasks::TaskSchedule& schedule, std::int64_t now) {
  std::vector<std::int64_t> runs;
  std::int64_t point = now;
  while (runs.size() < kPreviewedRuns) {
    const std::int64_t next = tasks::initial_next_run_at(schedule, point);
    if (next <= point) break;
    runs.push_back(next);
    point = next;
  }
  return runs;
}

std::vector<std::vector<std::string>> workflow_waves(const tasks::WorkflowFile& workflow) {
  std::vector<const tasks::WorkflowFileNode*> remaining;
  for (const auto& node : workflow.nodes) remaining.push_back(&node);
  std::set<std::string, std::less<>> finished;
  std::vector<std::vector<std::string>> waves;
  while (true) {
    std::vector<std::string> wave;
    for (const auto* node : remaining) {
      if (std::all_of(node->depends_on.begin(), node->depends_on.end(),
                      [&](const std::string& dependency) { return finished.contains(dependency); }))
        wave.push_back(node->id);
    }
    if (wave.empty()) break;
    // A wave is taken whole: its nodes do not satisfy one another.
    finished.insert(wave.begin(), wave.end());
    std::erase_if(remaining, [&](const tasks::WorkflowFileNode* node) { return finished.contains(node->id); });
    waves.push_back(std::move(wave));
  }
  return waves;
}

DraftDiff diff_workflows(const tasks::WorkflowFile& stored, const tasks::WorkflowFile& proposed) {
  DraftDiff diff;
  for (const auto& node : proposed.nodes) {
    const auto* before = node_with_id(stored, node.id);
    if (before == nullptr) {
      diff.added.push_back(node.id);
    } else if (!same_node_work(*before, node)) {
      diff.changed.push_back(node.id);
    }
  }
  for (const auto& node : stored.nodes)
    if (node_with_id(proposed, node.id) == nullptr) diff.removed.push_back(node.id);
  diff.description_changed = stored.description != proposed.description;
  diff.schedule_changed = stored.schedule.has_value() != proposed.schedule.has_value() ||
                          (stored.schedule && stored.schedule->cron != proposed.schedule->cron);
  diff.existing_name = stored.id;
  return diff;
}

Result<DraftPreview> preview_automation_draft(const config::AiConfig& config, std::string_view draft_id,
                                              std::int64_t now) {
  const auto draft = tasks::load_automation_draft(draft_id);
  if (!draft) return std::unexpected(Error(fmt::format("草稿 `{}` 不存在", draft_id)));
  DraftPreview preview;
  preview.draft_id = draft->id;
  preview.title = draft->title;
  preview.kind = draft->kind;
  return draft->kind == tasks::DraftKind::Task ? preview_task(config, std::move(preview), *draft, now)
                                               : preview_workflow(config, std::move(preview), *draft, now);
}

}  // namespace zelt::automation
