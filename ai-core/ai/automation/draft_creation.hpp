// Filing what an agent proposes as an automation draft: a new draft record, stored under the draft
// store's cap of 128 drafts (finished drafts make room, oldest first) with a line in the execution
// audit, and the two proposals built on it: a workflow (validated, its title derived, the stored
// workflow it would replace recorded as its base) and a scheduled task. Nothing is applied: a
// person approves a draft later. Creation takes no lock, so two creations at the cap may leave 129
// drafts (the next creation prunes); the deletions of the capacity pass stay when a later step
// fails. Any thread (blocking file work).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/tasks/automation/automation_draft.hpp"
#include "ai/tasks/new_task_spec.hpp"
#include "ai/tasks/workflow/workflow_file.hpp"
#include "base/error.hpp"
#include "base/time.hpp"

namespace zelt::config {
struct AiConfig;
}

namespace zelt::automation {

// The most drafts the folder holds when a new one is stored.
inline constexpr std::size_t kMaxStoredDrafts = 128;

// A new open draft: a fresh random UUID as id, created and updated at `clock`'s second, no apply
// or reject fields. Cannot fail.
tasks::AutomationDraft new_automation_draft(tasks::DraftKind kind, std::string title, std::string author_agent_id,
                                            std::optional<std::string> conversation_id, nlohmann::json definition,
                                            std::optional<tasks::DraftBase> base, tasks::DraftValidation validation,
                                            const base::WallClock& clock = base::system_wall_clock());

// Stores `draft` and gives it back. At the cap, rejected, applied and stale drafts are deleted,
// oldest `updated_at` first, until fewer than 128 remain; when open drafts alone fill the cap:
// "草稿数量已达上限 128；请先在桌面「自动化草稿」中清理旧草稿". Then the store's save (its texts),
// and the audit line `automation_draft_create` "kind={} author={} title={}" (masked there).
Result<tasks::AutomationDraft> create_automation_draft(tasks::AutomationDraft draft,
                                                       const base::WallClock& clock = base::system_wall_clock());

// A workflow draft: "草稿校验未通过：\n{issues}" when the checks find an error (warnings are kept in
// the draft); the base is `base` when given, else the stored workflow of the trimmed id (its file
// stem and the SHA-256 of its bytes; "读取现有工作流失败: {}" when it cannot be read); the title is
// `title` trimmed, else the first 80 characters of the description, else "Workflow {id}".
Result<tasks::AutomationDraft> create_workflow_draft(const config::AiConfig& config, std::optional<std::string> title,
                                                     std::string author_agent_id, const tasks::WorkflowFile& workflow,
                                                     std::optional<tasks::DraftBase> base,
                                                     const base::WallClock& clock = base::system_wall_clock());

// A task draft: the same refusal on errors; the title is `title` trimmed, else the task's name.
Result<tasks::AutomationDraft> create_task_draft(const config::AiConfig& config, std::optional<std::string> title,
                                                 std::string author_agent_id, const tasks::NewTaskSpec& task,
                                                 const base::WallClock& clock = base::system_wall_clock());

// The number of warning issues of a draft's validation (the draft tools' replies count them).
std::size_t draft_warning_count(const tasks::AutomationDraft& draft);

}  // namespace zelt::automation
