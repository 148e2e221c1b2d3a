// The values of the placeholders that a workflow run offers to the texts of its steps: {date},
// {time}, {datetime}, {run_id}, {workflow_id}, {workspace} and {cwd} (both the workspace). Built by
// the workflow tool for every run it starts and by the engine's dry run. Pure; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/time.hpp"

namespace zelt::tasks {

struct WorkflowRunVars {
  std::string date;      // the start's UTC date, "%Y-%m-%d"
  std::string time;      // the start's UTC time of day, "%H:%M:%S"
  std::string datetime;  // "%Y-%m-%dT%H:%M:%S", no zone, no fraction
  std::string run_id;
  std::string workflow_id;
  std::string workspace;  // empty when the run has no workspace
  bool operator==(const WorkflowRunVars&) const = default;
};

// The variables of a run that started `start_unix_secs` seconds after 1970-01-01 00:00:00 UTC
// (negative before it), always in UTC. A start outside the calendar's years (-32767 to 32767)
// takes the time of `clock` instead. The ids are copied unchanged.
WorkflowRunVars workflow_run_vars(std::string_view workflow_id, std::string_view run_id, std::int64_t start_unix_secs,
                                  const std::optional<std::filesystem::path>& workspace,
                                  const base::WallClock& clock = base::system_wall_clock());

}  // namespace zelt::tasks
