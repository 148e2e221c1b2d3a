// The work-log file: a Markdown file in which the agent leaves itself one line per settled item
// ("- [time] conclusion | 下一步: … | 出处: …"), append-only and at most once per day per item, so
// that it can pick its work up again after a compaction or a restart. It lives in the project's
// .zelt-agent folder, or under the data directory without a project; a scheduled task has one of
// its own. Readers look at the last 64 KiB only. Separate from the store's `worklog` table.
//
// No lock: appends open, write and close the file each time. Any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/time.hpp"

namespace zelt::memory {

inline constexpr std::size_t kWorklogTailBytes = 65536;

// ROOT/.zelt-agent/worklog.md, or DATA/ai/worklog.md without a project root.
std::filesystem::path worklog_md_path(const std::optional<std::filesystem::path>& project_root);

// ROOT/.zelt-agent/tasks/ID/worklog.md, or DATA/ai/tasks/ID/worklog.md. The task id must pass
// base::checked_path_component; its refusal is the error.
Result<std::filesystem::path> task_worklog_path(const std::optional<std::filesystem::path>& project_root,
                                                std::string_view task_id);

// Appends "- [%Y-%m-%d %H:%M] body" (local time of `clock`) unless the trimmed conclusion is empty
// or a line of today already holds the body; a new file of a project starts with the three header
// lines and an empty line. True when a line was written (INFO "工作日志 +1（{}）：{}" under
// "ai.worklog"); a failed write logs WARN "工作日志写入失败（{}）: {}" and gives false.
bool append_worklog_md(const std::filesystem::path& path, const std::optional<std::filesystem::path>& project_root,
                       std::string_view conclusion, std::string_view next_step, std::string_view source,
                       const base::WallClock& clock = base::system_wall_clock());

// append_worklog_md on the task's work log; a task id that cannot be a folder name writes
// nothing, logs the WARN line with the refusal and gives false.
bool append_task_worklog_md(const std::optional<std::filesystem::path>& project_root, std::string_view task_id,
                            std::string_view conclusion, std::string_view next_step, std::string_view source,
                            const base::WallClock& clock = base::system_wall_clock());

// The last `max_bytes` of the file as text (ill-formed UTF-8 replaced), from its first complete
// line when the file is longer; none when it cannot be read or such a tail holds no line feed.
std::optional<std::string> read_file_tail(const std::filesystem::path& path, std::size_t max_bytes);

// The last `n` lines of the 64 KiB tail joined by line feeds; "" when the file is missing.
std::string worklog_tail_lines(const std::filesystem::path& path, std::size_t n);

// The newest line of the tail holding `needle` (untrimmed), trimmed; none for a blank needle.
std::optional<std::string> find_worklog_line(const std::filesystem::path& path, std::string_view needle,
                                             std::size_t max_bytes = kWorklogTailBytes);

}  // namespace zelt::memory
