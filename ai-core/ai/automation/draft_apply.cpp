#include "ai/automation/draft_apply.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "ai/automation/draft_validation.hpp"
#include "ai/automation/workflow_schedule_sync.hpp"
#include "ai/sandbox/exec_audit.hpp"
#include "ai/tasks/automation/draft_store.hpp"
#include "ai/tasks/task_store.hpp"
#include "ai/tasks/workflow/workflow_folder.hpp"
#include "base/file_bytes.hpp"
#include "base/hash.hpp"
#include "base/paths.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"

namespace zelt::automation {
namespace {

constexpr std::size_t kKeptWorkflowVersions = 10;
constexpr const char* kAgentDraftSource = "agent_draft";

std::int64_t now_secs() { return static_cast<std::int64_t>(base::unix_now_secs()); }

Error failure(std::string text) { return Error(std::move(text)); }

Result<std::string> read_bytes(const std::filesystem::path& path, std::string_view prefix) {
  auto bytes = base::read_file_bytes(path);
  if (!bytes) return std::unexpected(failure(fmt::format("{}: {}", prefix, bytes.error().message)));
  if (!*bytes) {
    return std::unexpected(failure(
        fmt::format("{}: {}", prefix, std::make_error_code(std::errc::no_such_file_or_directory).message())));
  }
  return std::move(**bytes);
}

// Records failed validation in the draft and gives the refusal (or the save's failure).
Error validation_refusal(tasks::AutomationDraft& draft, std::vector<tasks::ValidationIssue> issues) {
  const std::string text = fmt::format("草稿校验未通过：\n{}", tasks::issues_to_text(issues));
  draft.validation = tasks::DraftValidation{std::move(issues), now_secs()};
  if (auto saved = tasks::save_automation_draft(draft); !saved) return std::move(saved).error();
  return failure(text);
}

// A copy of the replaced file's bytes, named by the nanoseconds now; the oldest beyond ten go.
Result<void> back_up_workflow(const std::filesystem::path& existing, std::string_view stem) {
  const std::string bytes = ZELT_TRY(read_bytes(existing, "读取旧工作流失败"));
  const std::filesystem::path folder = base::data_path("ai/workflow-versions") / std::string(stem);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(failure(fmt::format("创建备份目录失败: {}", error.message())));
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  ZELT_TRY(tasks::atomic_replace_file(folder / fmt::format("{}.yaml", nanos), bytes));
  std::vector<std::filesystem::path> copies;
  std::filesystem::directory_iterator it(folder, error);
  for (const std::filesystem::directory_iterator end; !error && it != end; it.increment(error))
    copies.push_back(it->path());
  if (error) return {};
  std::sort(copies.begin(), copies.end());
  for (std::size_t i = 0; copies.size() - i > kKeptWorkflowVersions; ++i) {
    std::error_code ignored;
    std::filesystem::remove(copies[i], ignored);
  }
  return {};
}

Result<std::string> apply_task_draft(const config::AiConfig& config, tasks::AutomationDraft& draft, bool enable) {
  auto read = tasks::new_task_spec_from_value(draft.definition);
  if (!read) {
    return std::unexpected(
        failure(fmt::format("草稿 {} 不是合法任务: {}", tasks::kDraftDefinitionKey, read.error().message)));
  }
  tasks::NewTaskSpec task = std::move(*read);
  auto issues = validate_task_spec(config, task);
  if (tasks::has_error_issue(issues)) return std::unexpected(validation_refusal(draft, std::move(issues)));
  task.run_on_create = false;
  task.automation_source = kAgentDraftSource;
  tasks::AiTaskStore store = tasks::load_task_store();
  const std::string id = ZELT_TRY(tasks::create_task(store, std::move(task), enable));
  tasks::mark_draft_applied(draft, id, now_secs());
  ZELT_TRY(tasks::save_automation_draft(draft));
  sandbox::append_exec_audit("automation_draft_apply", draft.id, fmt::format("task={} enabled={}", id, enable));
  return id;
}

Result<std::string> apply_workflow_draft(const config::AiConfig& config, tasks::AutomationDraft& draft,
                                         const DraftApplyOptions& options) {
  auto read = record::from_json<tasks::WorkflowFile>(draft.definition);
  if (!read) {
    return std::unexpected(
        failure(fmt::format("草稿 {} 不是合法 WorkflowFile: {}", tasks::kDraftDefinitionKey, read.error().message)));
  }
  tasks::WorkflowFile workflow = std::move(*read);
  auto issues = validate_workflow_file(config, workflow);
  if (tasks::has_error_issue(issues)) return std::unexpected(validation_refusal(draft, std::move(issues)));

  const std::string stem = tasks::workflow_file_stem(base::trim_unicode_space(workflow.id));
  workflow.id = stem;
  const auto existing = tasks::find_workflow_file(stem);
  if (existing) {
    const std::string bytes = ZELT_TRY(read_bytes(*existing, "读取现有工作流失败"));
    if (draft.base && draft.base->kind == tasks::DraftKind::Workflow && draft.base->id == stem &&
        draft.base->hash != base::sha256_hex(bytes)) {
      draft.status = tasks::DraftStatus::Stale;
      draft.updated_at = now_secs();
      ZELT_TRY(tasks::save_automation_draft(draft));
      return std::unexpected(failure("现有工作流在起草后已变化（base hash 不匹配）；请重新起草或刷新草稿"));
    }
    if (!options.overwrite) {
      return std::unexpected(
          failure(fmt::format("工作流 `{}` 已存在；请确认覆盖后重试（桌面勾选覆盖 / 命令加 overwrite）", stem)));
    }
    ZELT_TRY(back_up_workflow(*existing, stem));
  }

  if (options.enable) {
    if (workflow.schedule) workflow.schedule->enabled = true;
  } else {
    workflow.schedule.reset();
  }
  const std::string yaml = ZELT_TRY(tasks::render_workflow_yaml(workflow));
  const std::filesystem::path target = tasks::workflows_dir() / fmt::format("{}.yaml", stem);
  ZELT_TRY(tasks::atomic_replace_file(target, yaml));
  if (existing && *existing != target) {
    std::error_code ignored;
    std::filesystem::remove(*existing, ignored);
  }

  tasks::AiTaskStore store = tasks::load_task_store();
  (void)sync_workflow_schedules(store);
  if (options.enable) {
    const std::string task_id = fmt::format("{}{}", kWorkflowTaskPrefix, stem);
    (void)tasks::change_task_store(store, [&](tasks::AiTaskStore& current) {
      tasks::AiTask* task = tasks::find_task_by_id(current.tasks, task_id);
      if (task == nullptr) return false;
      task->enabled = true;
      return true;
    });
  }
  tasks::mark_draft_applied(draft, stem, now_secs());
  ZELT_TRY(tasks::save_automation_draft(draft));
  sandbox::append_exec_audit("automation_draft_apply", draft.id,
                             fmt::format("workflow={} enabled={}", stem, options.enable));
  return stem;
}

}  // namespace

Result<DraftApplyResult> apply_automation_draft(const config::AiConfig& config, std::string_view draft_id,
                                                const DraftApplyOptions& options) {
  auto loaded = tasks::load_automation_draft(draft_id);
  if (!loaded) return std::unexpected(failure(fmt::format("草稿 `{}` 不存在", draft_id)));
  tasks::AutomationDraft draft = std::move(*loaded);
  if (draft.status == tasks::DraftStatus::Rejected) return std::unexpected(failure("草稿已被拒绝，不能应用"));
  if (draft.status == tasks::DraftStatus::Applied && draft.applied_target_id)
    return DraftApplyResult{std::string(draft_id), *draft.applied_target_id, draft.kind, options.enable};

  draft.approved_at = now_secs();
  auto applied = draft.kind == tasks::DraftKind::Task ? apply_task_draft(config, draft, options.enable)
                                                      : apply_workflow_draft(config, draft, options);
  if (!applied) {
    draft.apply_error = applied.error().message;
    draft.updated_at = now_secs();
    (void)tasks::save_automation_draft(draft);
  }
  sandbox::append_exec_audit(
      "automation_draft_approve", draft_id,
      fmt::format("source={} enable={} overwrite={} ok={}",
                  options.source == ApplySource::Desktop ? "desktop" : "local_cli", options.enable, options.overwrite,
                  applied.has_value()));
  if (!applied) return std::unexpected(std::move(applied).error());
  return DraftApplyResult{std::string(draft_id), std::move(*applied), draft.kind, options.enable};
}

}  // namespace zelt::automation
