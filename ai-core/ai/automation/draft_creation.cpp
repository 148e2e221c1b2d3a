#include "ai/automation/draft_creation.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ai/automation/draft_validation.hpp"
#include "ai/sandbox/exec_audit.hpp"
#include "ai/tasks/automation/draft_store.hpp"
#include "ai/tasks/workflow/workflow_folder.hpp"
#include "base/file_bytes.hpp"
#include "base/hash.hpp"
#include "base/record/record.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"

namespace zelt::automation {
namespace {

constexpr std::size_t kTitleFromDescriptionChars = 80;

std::int64_t clock_secs(const base::WallClock& clock) { return static_cast<std::int64_t>(base::unix_secs_at(clock())); }

bool finished_draft(const tasks::AutomationDraft& draft) {
  return draft.status == tasks::DraftStatus::Rejected || draft.status == tasks::DraftStatus::Applied ||
         draft.status == tasks::DraftStatus::Stale;
}

// Deletes finished drafts, oldest first, until fewer than the cap remain; false when open drafts
// alone keep the folder at the cap.
bool make_room(std::vector<tasks::AutomationDraft> drafts) {
  if (drafts.size() < kMaxStoredDrafts) return true;
  std::stable_sort(drafts.begin(), drafts.end(), [](const auto& a, const auto& b) { return a.updated_at < b.updated_at; });
  std::size_t remaining = drafts.size();
  for (const auto& draft : drafts) {
    if (remaining < kMaxStoredDrafts) break;
    if (!finished_draft(draft)) continue;
    if (const auto path = tasks::automation_draft_path(draft.id)) {
      std::error_code ignored;
      std::filesystem::remove(*path, ignored);
    }
    --remaining;
  }
  return remaining < kMaxStoredDrafts;
}

std::optional<std::string> trimmed_title(const std::optional<std::string>& title) {
  if (!title) return std::nullopt;
  const std::string_view trimmed = base::trim_unicode_space(*title);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The refusal of a definition whose checks found an error.
std::optional<Error> refusal(const std::vector<tasks::ValidationIssue>& issues) {
  if (!tasks::has_error_issue(issues)) return std::nullopt;
  return Error(fmt::format("草稿校验未通过：\n{}", tasks::issues_to_text(issues)));
}

}  // namespace

tasks::AutomationDraft new_automation_draft(tasks::DraftKind kind, std::string title, std::string author_agent_id,
                                            std::optional<std::string> conversation_id, nlohmann::json definition,
                                            std::optional<tasks::DraftBase> base, tasks::DraftValidation validation,
                                            const base::WallClock& clock) {
  tasks::AutomationDraft draft;
  draft.id = base::uuid_v4();
  draft.kind = kind;
  draft.title = std::move(title);
  draft.author_agent_id = std::move(author_agent_id);
  draft.conversation_id = std::move(conversation_id);
  draft.created_at = draft.updated_at = clock_secs(clock);
  draft.status = tasks::DraftStatus::Draft;
  draft.base = std::move(base);
  draft.definition = std::move(definition);
  draft.validation = std::move(validation);
  return draft;
}

Result<tasks::AutomationDraft> create_automation_draft(tasks::AutomationDraft draft, const base::WallClock& clock) {
  if (!make_room(tasks::list_automation_drafts(clock_secs(clock))))
    return std::unexpected(Error("草稿数量已达上限 128；请先在桌面「自动化草稿」中清理旧草稿"));
  ZELT_TRY(tasks::save_automation_draft(draft));
  sandbox::append_exec_audit(
      "automation_draft_create", draft.id,
      fmt::format("kind={} author={} title={}", record::word(draft.kind), draft.author_agent_id, draft.title));
  return draft;
}

Result<tasks::AutomationDraft> create_workflow_draft(const config::AiConfig& config, std::optional<std::string> title,
                                                     std::string author_agent_id, const tasks::WorkflowFile& workflow,
                                                     std::optional<tasks::DraftBase> base,
                                                     const base::WallClock& clock) {
  auto issues = validate_workflow_file(config, workflow);
  if (auto refused = refusal(issues)) return std::unexpected(std::move(*refused));
  const std::string id(base::trim_unicode_space(workflow.id));
  if (!base) {
    if (const auto existing = tasks::find_workflow_file(id)) {
      auto bytes = base::read_file_bytes(*existing);
      if (!bytes) return std::unexpected(Error(fmt::format("读取现有工作流失败: {}", bytes.error().message)));
      if (!*bytes) {
        return std::unexpected(Error(fmt::format(
            "读取现有工作流失败: {}", std::make_error_code(std::errc::no_such_file_or_directory).message())));
      }
      // The stem is what applying the draft compares with the file it would replace.
      base = tasks::DraftBase{tasks::DraftKind::Workflow, tasks::workflow_file_stem(id), base::sha256_hex(**bytes)};
    }
  }
  std::string draft_title;
  if (auto given = trimmed_title(title)) {
    draft_title = std::move(*given);
  } else if (!base::trim_unicode_space(workflow.description).empty()) {
    draft_title = std::string(base::prefix_chars(workflow.description, kTitleFromDescriptionChars));
  } else {
    draft_title = fmt::format("Workflow {}", id);
  }
  auto draft = new_automation_draft(tasks::DraftKind::Workflow, std::move(draft_title), std::move(author_agent_id),
                                    std::nullopt, record::to_json(workflow), std::move(base),
                                    tasks::DraftValidation{std::move(issues), clock_secs(clock)}, clock);
  return create_automation_draft(std::move(draft), clock);
}

Result<tasks::AutomationDraft> create_task_draft(const config::AiConfig& config, std::optional<std::string> title,
                                                 std::string author_agent_id, const tasks::NewTaskSpec& task,
                                                 const base::WallClock& clock) {
  auto issues = validate_task_spec(config, task);
  if (auto refused = refusal(issues)) return std::unexpected(std::move(*refused));
  std::string draft_title = trimmed_title(title).value_or(task.name);
  auto draft = new_automation_draft(tasks::DraftKind::Task, std::move(draft_title), std::move(author_agent_id),
                                    std::nullopt, record::to_json(task),
                                    std::nullopt, tasks::DraftValidation{std::move(issues), clock_secs(clock)}, clock);
  return create_automation_draft(std::move(draft), clock);
}

std::size_t draft_warning_count(const tasks::AutomationDraft& draft) {
  return static_cast<std::size_t>(std::count_if(draft.validation.issues.begin(), draft.validation.issues.end(),
                                                [](const auto& issue) { return issue.level == tasks::IssueLevel::Warning; }));
}

}  // namespace zelt::automation
