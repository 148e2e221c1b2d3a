// The JSON views of the task records that the console receives where they differ from the
// records' general form (record::to_json, which the confirmations without `args_enc`, the replays
// and the recovery notices use as they are): a task with its webhook secrets masked, a run record
// without the stored copy of its task and its upstream outputs. Pure; any thread.
#pragma once

#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ai/tasks/ai_task.hpp"
#include "ai/tasks/run_record.hpp"

namespace zelt::web_console {

// What a webhook secret is shown as when it is set.
inline constexpr std::string_view kMaskedSecret = tasks::kMaskedTaskSecret;

// The task's stored form with the `secret` of every webhook trigger "***" when not empty
// (tasks::masked_task).
nlohmann::json masked_task_json(const tasks::AiTask& task);
nlohmann::json masked_tasks_json(const std::vector<tasks::AiTask>& tasks);

// The thirteen members of a run: the stored form less `task_snapshot` and `upstream`.
nlohmann::json run_record_view(const tasks::RunRecord& record);
nlohmann::json run_record_views(const std::vector<tasks::RunRecord>& records);

}  // namespace zelt::web_console
