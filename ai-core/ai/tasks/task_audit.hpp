// The audit file of task runs, `ai/tasks/audit.jsonl`: one line per attempt that reached its drive
// loop (which task, under which auto-approve mode, the tools used and refused, whether it
// delivered), read back newest first by the task routes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ai/tasks/ai_task.hpp"

namespace zelt::tasks {

std::filesystem::path task_audit_path();

// Appends the line of one attempt: `chain_depth`, `duration_ms` 0, `name`, `policy` (the run
// policy's auto-approve word), `run_id` (the task's running record, else null), `success`,
// `task_id`, `tools_rejected`, `tools_used` and `trigger` (redacted), keys in that byte order,
// secrets masked. Past 8 MiB the file keeps its last 5000 lines; each append and its cut hold one
// process-wide lock. Every failure is ignored: a run never fails for its audit line. Any thread.
void append_task_audit_line(const AiTask& task, bool success, std::uint32_t chain_depth, std::string_view trigger,
                            const std::vector<std::string>& tools_used, const std::vector<std::string>& tools_rejected);

// The audit values, newest first, only those whose `task_id` is the text `task_id` when given, at
// most `limit` (0 counts as 1, above 1000 as 1000). Lines that are not JSON are skipped; a missing
// or unreadable file gives none.
std::vector<nlohmann::json> read_task_audit(std::size_t limit, std::optional<std::string_view> task_id);

}  // namespace zelt::tasks
