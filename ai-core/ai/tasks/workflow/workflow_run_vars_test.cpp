#include "ai/tasks/workflow/workflow_run_vars.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace zelt::tasks {
namespace {

namespace chr = std::chrono;
using namespace std::chrono_literals;

// A fixed "now": 2026-03-01 14:05:09.750 UTC.
base::WallTime fixed_now() {
  return chr::sys_days{chr::year{2026} / 3 / 1} + 14h + 5min + 9s + 750ms;
}

TEST(WorkflowRunVars, UtcDateAndTimeOfTheStart) {
  const struct {
    std::int64_t start;
    const char* date;
    const char* time;
    const char* datetime;
  } cases[] = {
      {0, "1970-01-01", "00:00:00", "1970-01-01T00:00:00"},
      {-1, "1969-12-31", "23:59:59", "1969-12-31T23:59:59"},
      {-86400, "1969-12-31", "00:00:00", "1969-12-31T00:00:00"},
      {-86401, "1969-12-30", "23:59:59", "1969-12-30T23:59:59"},
      {1772373909, "2026-03-01", "14:05:09", "2026-03-01T14:05:09"},
      {951782400, "2000-02-29", "00:00:00", "2000-02-29T00:00:00"},
      {253402300799, "9999-12-31", "23:59:59", "9999-12-31T23:59:59"},
      {-62135596800, "0001-01-01", "00:00:00", "0001-01-01T00:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    const WorkflowRunVars vars = workflow_run_vars("daily", "run-7", c.start, std::nullopt, fixed_now);
    EXPECT_EQ(vars.date, c.date);
    EXPECT_EQ(vars.time, c.time);
    EXPECT_EQ(vars.datetime, c.datetime);
  }
}

TEST(WorkflowRunVars, StartsOutsideTheCalendarTakeTheClocksUtcTime) {
  for (std::int64_t start : {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
                             std::int64_t{1} << 50, -(std::int64_t{1} << 50)}) {
    SCOPED_TRACE(start);
    const WorkflowRunVars vars = workflow_run_vars("daily", "run-7", start, std::nullopt, fixed_now);
    EXPECT_EQ(vars.date, "2026-03-01");
    EXPECT_EQ(vars.time, "14:05:09");
    EXPECT_EQ(vars.datetime, "2026-03-01T14:05:09");
  }
}

TEST(WorkflowRunVars, IdsAndWorkspaceAsGiven) {
  EXPECT_EQ(workflow_run_vars(" 日报 ", "dry-run", 0, std::filesystem::path("/work/项目 a"), fixed_now),
            (WorkflowRunVars{"1970-01-01", "00:00:00", "1970-01-01T00:00:00", "dry-run", " 日报 ", "/work/项目 a"}));
  // Without a workspace both {workspace} and {cwd} become empty.
  EXPECT_EQ(workflow_run_vars("w", "r", 0, std::nullopt, fixed_now).workspace, "");
}

}  // namespace
}  // namespace zelt::tasks
