// Applying an automation draft, the one way a draft becomes real: a task draft becomes a stored
// task, a workflow draft a workflow file (the file it replaces backed up under
// `ai/workflow-versions/<stem>/`, the ten newest kept) and, through the schedule sync, its
// scheduled task. The definition is validated again; rejected drafts and drafts whose base
// workflow changed since are refused. The outcome is recorded in the draft and the execution
// audit. Nothing serialises two applies of one draft; every file is replaced by a rename and the
// task store is saved under its own lock. Any thread (blocking file work).
#pragma once

#include <string>
#include <string_view>

#include "ai/tasks/automation/automation_draft.hpp"
#include "base/error.hpp"

namespace zelt::config {
struct AiConfig;
}

namespace zelt::automation {

// Who asked for the apply; only written to the audit.
enum class ApplySource { Desktop, LocalCli };

struct DraftApplyOptions {
  ApplySource source = ApplySource::LocalCli;
  bool enable = false;     // tasks: the new task's `enabled`; workflows: keep and enable the schedule
  bool overwrite = false;  // workflows: whether an existing file of the same stem may be replaced
};

struct DraftApplyResult {
  std::string draft_id;
  std::string target_id;  // the task's id or the workflow's stem
  tasks::DraftKind kind = tasks::DraftKind::Task;
  bool enabled = false;
  bool operator==(const DraftApplyResult&) const = default;
};

// Applies the draft `draft_id`; the failure texts are the draft's and are kept in its
// `apply_error` once the draft got past its status check.
Result<DraftApplyResult> apply_automation_draft(const config::AiConfig& config, std::string_view draft_id,
                                                const DraftApplyOptions& options);

}  // namespace zelt::automation
