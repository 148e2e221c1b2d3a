#include "ai/automation/draft_review.hpp"

#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ai/sandbox/exec_audit.hpp"
#include "ai/tasks/automation/draft_store.hpp"
#include "base/utf8.hpp"

namespace zelt::automation {

std::string describe_draft_difference(const DraftDiff& diff) {
  std::vector<std::string> parts;
  const auto names = [&](std::string_view label, const std::vector<std::string>& ids) {
    if (!ids.empty()) parts.push_back(fmt::format("{} {}", label, fmt::join(ids, ", ")));
  };
  names("新增节点", diff.added);
  names("删除节点", diff.removed);
  names("修改节点", diff.changed);
  if (diff.description_changed) parts.emplace_back("描述变更");
  if (diff.schedule_changed) parts.emplace_back("调度变更");
  if (parts.empty()) return fmt::format("与现有 `{}` 无结构差异", diff.existing_name);
  return fmt::format("{}", fmt::join(parts, "；"));
}

Result<void> reject_automation_draft(std::string_view draft_id, std::string_view reason,
                                     const base::WallClock& clock) {
  auto draft = tasks::load_automation_draft(draft_id);
  if (!draft) return fail(fmt::format("草稿 `{}` 不存在", draft_id));
  if (draft->status == tasks::DraftStatus::Applied) return fail("草稿已应用，不能拒绝");
  const std::string trimmed(base::trim_unicode_space(reason));
  draft->status = tasks::DraftStatus::Rejected;
  draft->reject_reason = trimmed;
  draft->updated_at = static_cast<std::int64_t>(base::unix_secs_at(clock()));
  ZELT_TRY(tasks::save_automation_draft(*draft));
  sandbox::append_exec_audit("automation_draft_reject", draft->id, trimmed);
  return {};
}

}  // namespace zelt::automation
