// The review of automation drafts by a person, beside their preview and application: the one-line
// account of how a workflow draft changes the stored workflow, and the rejection of a draft, which
// the draft keeps (status, reason, time) and the execution audit records. Any thread (the
// rejection reads and replaces the draft's file).
#pragma once

#include <string>
#include <string_view>

#include "ai/automation/draft_preview.hpp"
#include "base/error.hpp"
#include "base/time.hpp"

namespace zelt::automation {

// "与现有 `{}` 无结构差异" (the existing workflow's name) when nothing changed; else, in this order and only when
// present, "新增节点 {}", "删除节点 {}", "修改节点 {}" (the names joined by ", "), "描述变更" and
// "调度变更", joined by "；".
std::string describe_draft_difference(const DraftDiff& diff);

// Rejects the stored draft `draft_id`: status rejected, `reject_reason` the reason trimmed of
// Unicode white space, `updated_at` now (rejecting again replaces both), then the audit line
// "automation_draft_reject" with the id and the reason. "草稿 `{}` 不存在", "草稿已应用，不能拒绝" (the
// draft left as it was) or the store's failure to save.
Result<void> reject_automation_draft(std::string_view draft_id, std::string_view reason,
                                     const base::WallClock& clock = base::system_wall_clock());

}  // namespace zelt::automation
