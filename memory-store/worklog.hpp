// Per-agent work-log rows: a summary of a range of turns, per project ("" for none). Statements
// run on the writer connection; `now` is whole Unix seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "memory-store/records.hpp"
#include "memory-store/schema.hpp"

namespace zelt::memory_store {

// The project that selects the rows of every project.
inline constexpr std::string_view kAllProjects = "*";

Result<void> add_worklog(MemoryStore& store, std::string_view agent_id, std::string_view project_id,
                         std::uint64_t turn_start, std::uint64_t turn_end, std::string_view summary,
                         std::optional<std::int64_t> now = std::nullopt);

// The agent's newest rows of the project and of no project ("*": of every project), oldest first.
Result<std::vector<WorklogEntry>> recent_worklog_for_project(MemoryStore& store, std::string_view agent_id,
                                                             std::string_view project_id, std::int64_t limit);
Result<std::vector<WorklogEntry>> recent_worklog(MemoryStore& store, std::string_view agent_id, std::int64_t limit);

}  // namespace zelt::memory_store
