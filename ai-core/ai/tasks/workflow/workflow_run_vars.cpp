#include "ai/tasks/workflow/workflow_run_vars.hpp"

#include <chrono>

#include <fmt/format.h>

namespace zelt::tasks {

namespace {

namespace chr = std::chrono;

// The first and last second that the calendar's years hold.
const chr::sys_seconds kFirstSecond{chr::sys_days{chr::year::min() / chr::January / 1}};
const chr::sys_seconds kLastSecond{chr::sys_days{chr::year::max() / chr::December / 31} + chr::days{1} - chr::seconds{1}};

std::string year_text(int year) {
  return year < 0 ? fmt::format("-{:04}", -year) : fmt::format("{:04}", year);
}

}  // namespace

WorkflowRunVars workflow_run_vars(std::string_view workflow_id, std::string_view run_id, std::int64_t start_unix_secs,
                                  const std::optional<std::filesystem::path>& workspace, const base::WallClock& clock) {
  chr::sys_seconds start{chr::seconds{start_unix_secs}};
  if (start_unix_secs < kFirstSecond.time_since_epoch().count() || start_unix_secs > kLastSecond.time_since_epoch().count())
    start = chr::floor<chr::seconds>(clock());
  // floor moves a negative remainder to the day before.
  const auto day = chr::floor<chr::days>(start);
  const chr::year_month_day ymd{day};
  const chr::hh_mm_ss clock_time{start - day};
  WorkflowRunVars vars;
  vars.date = fmt::format("{}-{:02}-{:02}", year_text(static_cast<int>(ymd.year())), static_cast<unsigned>(ymd.month()),
                          static_cast<unsigned>(ymd.day()));
  vars.time = fmt::format("{:02}:{:02}:{:02}", clock_time.hours().count(), clock_time.minutes().count(),
                          clock_time.seconds().count());
  vars.datetime = fmt::format("{}T{}", vars.date, vars.time);
  vars.run_id = run_id;
  vars.workflow_id = workflow_id;
  if (workspace) vars.workspace = workspace->string();
  return vars;
}

}  // namespace zelt::tasks
