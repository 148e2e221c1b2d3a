// The order in which the scheduler starts the runs that are due in one poll: by priority raised
// one level per aging period overdue (at most to high), then the earlier next run (none first),
// then the smaller id. Used with a stable sort. Pure; any thread.
#pragma once

#include <cstdint>

#include "ai/tasks/ai_task.hpp"

namespace zelt::tasks {

// Whether the run of `a` starts before the run of `b` at `now` (Unix seconds); an aging period of
// 0 seconds turns aging off.
bool due_run_order(const AiTask& a, const AiTask& b, std::int64_t now, std::uint64_t aging_secs);

}  // namespace zelt::tasks
