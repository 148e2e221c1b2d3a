// The one-line forms of schedules, watch probes and criteria that confirmations and watch checks
// show to the user and the model.
#include <gtest/gtest.h>

#include <string>

#include "ai/tasks/task_schedule.hpp"
#include "ai/tasks/watch_spec.hpp"
#include "base/record/debug_form.hpp"

namespace zelt::tasks {
namespace {

TEST(DebugForms, SchedulesProbesAndCriteriaRenderOnOneLine) {
  namespace s = task_schedule;
  namespace p = watch_probe;
  namespace c = watch_criterion;
  const struct {
    const char* name;
    std::string form;
    const char* expected;
  } cases[] = {
      {"every 30 minutes", record::debug_form(TaskSchedule{s::Interval{30}}), "Interval { minutes: 30 }"},
      {"every 5 minutes", record::debug_form(TaskSchedule{s::Interval{5}}), "Interval { minutes: 5 }"},
      {"daily with a zone", record::debug_form(TaskSchedule{s::Daily{9, 5, "Asia/Shanghai"}}),
       R"(Daily { hour: 9, minute: 5, timezone: Some("Asia/Shanghai") })"},
      {"weekly in the server's zone", record::debug_form(TaskSchedule{s::Weekly{0, 23, 59, std::nullopt}}),
       "Weekly { weekday: 0, hour: 23, minute: 59, timezone: None }"},
      {"cron without a zone", record::debug_form(TaskSchedule{s::Cron{"0 3 * * *", std::nullopt}}),
       R"(Cron { expr: "0 3 * * *", timezone: None })"},
      {"once before 1970", record::debug_form(TaskSchedule{s::Once{-86400, "UTC"}}),
       R"(Once { at: -86400, timezone: Some("UTC") })"},
      {"a shell probe", record::debug_form(WatchProbe{p::Shell{"cargo test", std::nullopt, 30}}),
       R"(Shell { command: "cargo test", cwd: None, timeout_secs: 30 })"},
      {"a shell probe with a folder", record::debug_form(WatchProbe{p::Shell{"make", "/srv/app", 10}}),
       R"(Shell { command: "make", cwd: Some("/srv/app"), timeout_secs: 10 })"},
      {"an http probe", record::debug_form(WatchProbe{p::Http{"https://example.test/health", 10}}),
       R"(Http { url: "https://example.test/health", timeout_secs: 10 })"},
      {"a file probe", record::debug_form(WatchProbe{p::ReadFile{"C:\\logs\\a.txt"}}),
       R"(ReadFile { path: "C:\\logs\\a.txt" })"},
      {"a status criterion", record::debug_form(WatchCriterion{c::HttpStatus{200}}), "HttpStatus { expected: 200 }"},
      {"exit success", record::debug_form(WatchCriterion{c::ExitSuccess{}}), "ExitSuccess"},
      {"file exists", record::debug_form(WatchCriterion{c::FileExists{}}), "FileExists"},
      {"a needle with a quote and a line feed",
       record::debug_form(WatchCriterion{c::OutputContains{"say \"ok\"\nnext"}}),
       R"(OutputContains { needle: "say \"ok\"\nnext" })"},
      {"a Chinese needle", record::debug_form(WatchCriterion{c::FileNotContains{"错误"}}),
       R"(FileNotContains { needle: "错误" })"},
      {"output lacks", record::debug_form(WatchCriterion{c::OutputNotContains{""}}),
       R"(OutputNotContains { needle: "" })"},
      {"file holds", record::debug_form(WatchCriterion{c::FileContains{"it's"}}), R"(FileContains { needle: "it's" })"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.form, row.expected);
    EXPECT_EQ(row.form.find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace zelt::tasks
