// The draft store: one pretty JSON file per automation draft, `ai/automation-drafts/<id>.json` in
// the data directory, at most 256 KiB, each replaced whole by a rename, so a reader sees an old or
// a new draft, never a mix. No lock: two writers of one draft overwrite each other (the last
// rename wins). Listing ages old drafts. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tasks/automation/automation_draft.hpp"
#include "base/error.hpp"

namespace zelt::tasks {

// The most bytes a draft file may hold.
inline constexpr std::size_t kMaxDraftFileBytes = 262144;

// The draft file of `id`; none for an id that is not 1 to 64 ASCII letters, digits, "-" or "_".
std::optional<std::filesystem::path> automation_draft_path(std::string_view id);

// The stored draft; none when the id is invalid or the file is missing, unreadable or not a draft.
std::optional<AutomationDraft> load_automation_draft(std::string_view id);

// Writes the draft's file: "非法草稿 id", "草稿超过 256 KB 上限（实际 {} KB）" for a text past the
// limit, or atomic_replace_file's failure.
Result<void> save_automation_draft(const AutomationDraft& draft);

// Every readable draft, newest `updated_at` first (equal times in folder order). Past 30 days an
// open draft becomes stale (saved with `updated_at` = now) and a rejected, applied or stale one is
// deleted and left out; an approved one stays as it is. `now`: Unix seconds.
std::vector<AutomationDraft> list_automation_drafts(std::int64_t now);

// In memory: status applied with `target_id`, approved and applied at `now`, no apply error.
void mark_draft_applied(AutomationDraft& draft, std::string_view target_id, std::int64_t now);

// Replaces `path` with `bytes` through a temporary file beside it and a rename (base atomic
// write; the temporary file is removed after a failure and the old file stays). The failure of
// each step: "创建目录失败: {}" (the folder), "非法文件名" (a path without a UTF-8 file name),
// "创建临时文件失败: {}", "写临时文件失败: {}", "替换文件失败: {}" (the rename).
Result<void> atomic_replace_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace zelt::tasks
