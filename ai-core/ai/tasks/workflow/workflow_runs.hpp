// The runs of workflows: one file per run, "{workflow_id}_{run_id}.json" in the data directory's
// `ai/workflow-runs` folder, holding a WorkflowRunState, replaced whole through a temporary file and
// a rename, so a reader sees the old or the new content. There is no lock: within a process the
// session thread that holds the run is its only writer; across processes the last rename wins.
// Run files are never deleted. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ai/tasks/workflow/workflow_dag.hpp"
#include "ai/tasks/workflow/workflow_run_state.hpp"
#include "base/error.hpp"
#include "base/time.hpp"

namespace zelt::tasks {

// The run folder (created only by save_workflow_run).
std::filesystem::path workflow_runs_dir();

// A run id: the Unix seconds of the start in decimal, "-", and the 32 lower-case hex digits of a
// random version-4 UUID.
std::string new_workflow_run_id(std::uint64_t start_unix_secs);

// A new run of `workflow_id` over `dag`, started now by `clock` (0 before 1970): a fresh run id,
// no retries counted. The graph's own `run_id` is left as it is.
WorkflowRunState new_workflow_run_state(std::string_view workflow_id, WorkflowDag dag,
                                        const base::WallClock& clock = base::system_wall_clock());

// Writes the run's file (the folder made first, "创建运行目录失败: {}"), indented by two spaces; the
// file's path. "保存运行状态失败: {}" when it cannot be written, and for a workflow or run id that
// cannot stand in a file name (a separator, "..", control characters).
Result<std::filesystem::path> save_workflow_run(const WorkflowRunState& state);

// The run `run_id` of `workflow_id`: "读取运行 `{}/{}` 失败: {}" when its file cannot be read (or an
// id cannot stand in a file name), "解析运行状态失败: {}" when it does not hold a run.
Result<WorkflowRunState> load_workflow_run(std::string_view workflow_id, std::string_view run_id);

// The run `run_id` of whichever workflow it belongs to: a file named "{workflow_id}_{run_id}.json"
// whose record carries that run id (a run id is unique to its run). "未找到运行 `{}`" when there is
// none or the id cannot stand in a file name.
Result<WorkflowRunState> find_workflow_run(std::string_view run_id);

// The run id of the newest file (by modification time; the first met wins on equal times) whose
// name is "{workflow_id}_" with at least one more character and ".json". The files are not read:
// the runs of a workflow "a_b" count for "a" too. None without such a file.
std::optional<std::string> latest_workflow_run_id(std::string_view workflow_id);

// The newest run file of any workflow (extension exactly "json"), read; none when there is none
// or the newest cannot be read or parsed (older files are not tried).
std::optional<WorkflowRunState> latest_workflow_run();

}  // namespace zelt::tasks
