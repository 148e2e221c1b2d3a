#include "ai/tasks/task_schedule.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ai/tasks/record_testing.hpp"

namespace zelt::tasks {
namespace {

using testing::read_both;
using testing::text_error;
using testing::value_error;

TEST(TaskSchedule, WrittenFormsAndTheirReadings) {
  namespace s = task_schedule;
  const struct {
    TaskSchedule value;
    std::string written;
    std::string shorter;  // a reading that gives the same value ("" when none)
  } cases[] = {
      {s::Daily{7, 30, std::nullopt}, R"({"kind":"daily","hour":7,"minute":30,"timezone":null})",
       R"({"hour":7,"minute":30,"kind":"daily"})"},
      {s::Daily{30, 0, std::nullopt}, R"({"kind":"daily","hour":30,"minute":0,"timezone":null})", R"(["daily",30,0])"},
      {s::Weekly{9, 1, 2, "Asia/Shanghai"}, R"({"kind":"weekly","weekday":9,"hour":1,"minute":2,"timezone":"Asia/Shanghai"})",
       R"(["weekly",9,1,2,"Asia/Shanghai"])"},
      {s::Once{-5, std::nullopt}, R"({"kind":"once","at":-5,"timezone":null})", R"({"kind":"once","at":-5})"},
      {s::Cron{"0 9 * * 1", std::nullopt}, R"({"kind":"cron","expr":"0 9 * * 1","timezone":null})", ""},
      {s::Interval{15}, R"({"kind":"interval","minutes":15})", R"(["interval",15])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(record::to_text_compact(c.value), c.written);
    EXPECT_EQ(read_both<TaskSchedule>(c.written), c.value);
    if (!c.shorter.empty()) {
      EXPECT_EQ(read_both<TaskSchedule>(c.shorter), c.value);
    }
    testing::expect_round_trip(c.value);
  }
}

TEST(TaskSchedule, Refusals) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"kind":"daily","hour":300,"minute":0})", "invalid value: integer `300`, expected u8"},
      {R"({"hour":1,"minute":0})", "missing field `kind`"},
      {R"({"kind":"Daily","hour":1,"minute":0})",
       "unknown variant `Daily`, expected one of `interval`, `daily`, `weekly`, `cron`, `once`"},
      {R"({"kind":"daily","kind":"daily","hour":1,"minute":0})", "duplicate field `kind`"},
      {R"({"kind":"daily","hour":1})", "missing field `minute`"},
      {R"(["interval"])", "invalid length 0, expected struct variant TaskSchedule::Interval with 1 element"},
      {R"(["daily",1])", "invalid length 1, expected struct variant TaskSchedule::Daily with 3 elements"},
      {R"(["weekly",1,2])", "invalid length 2, expected struct variant TaskSchedule::Weekly with 4 elements"},
      {R"(["cron"])", "invalid length 0, expected struct variant TaskSchedule::Cron with 2 elements"},
      {R"(["once"])", "invalid length 0, expected struct variant TaskSchedule::Once with 2 elements"},
      {R"(60)", "invalid type: integer `60`, expected internally tagged enum TaskSchedule"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_error<TaskSchedule>(c.text), c.message);
    // A parsed value holds each key once, so only the text road sees a repeated tag.
    if (c.message.rfind("duplicate", 0) != 0) {
      EXPECT_FALSE(value_error<TaskSchedule>(c.text).empty());
    }
  }
}

TEST(TaskTrigger, DefinitionsAndEventsAreWrittenWithTheirOwnMembers) {
  namespace t = task_trigger;
  t::Webhook event{"hook", "s", "h", "{}"};
  t::HealthCheck check;
  check.url = "http://127.0.0.1:9/h";
  const struct {
    std::string read;
    TaskTrigger value;
    std::string written;
  } cases[] = {
      {R"({"kind":"webhook","id":"hook","secret":"s"})", t::Webhook{"hook", "s", std::nullopt, std::nullopt},
       R"({"kind":"webhook","id":"hook","secret":"s"})"},
      {R"({"payload":"{}","secret_hash":"h","kind":"webhook","id":"hook","secret":"s"})", event,
       R"({"kind":"webhook","id":"hook","secret":"s","secret_hash":"h","payload":"{}"})"},
      {R"({"kind":"health_check","url":"http://127.0.0.1:9/h"})", check,
       R"({"kind":"health_check","url":"http://127.0.0.1:9/h","interval_secs":120,"timeout_secs":10,)"
       R"("failure_threshold":2,"cooldown_secs":300})"},
      {R"({"kind":"git_commit","branch":"main"})", t::GitCommit{}, R"({"kind":"git_commit"})"},
      {R"({"kind":"remote_message"})", t::RemoteMessage{}, R"({"kind":"remote_message"})"},
      {R"({"kind":"task_completed","task_id":"a"})", t::TaskCompleted{"a", std::nullopt, std::nullopt},
       R"({"kind":"task_completed","task_id":"a","require_success":null,"success":null})"},
      {R"(["file_saved","src/*.rs"])", t::FileSaved{"src/*.rs"}, R"({"kind":"file_saved","path_glob":"src/*.rs"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.read);
    const TaskTrigger read = read_both<TaskTrigger>(c.read);
    EXPECT_EQ(read, c.value);
    EXPECT_EQ(record::to_text_compact(read), c.written);
    testing::expect_round_trip(read);
  }
  const TaskTrigger health_read = read_both<TaskTrigger>(cases[2].read);
  const auto* health = std::get_if<t::HealthCheck>(&health_read);
  ASSERT_TRUE(health);
  EXPECT_EQ(health->interval_secs, 120u);
  EXPECT_EQ(health->timeout_secs, 10u);
  EXPECT_EQ(health->failure_threshold, 2u);
  EXPECT_EQ(health->cooldown_secs, 300u);
  EXPECT_FALSE(health->expected_status);
}

// A watch trigger "w" whose definition is the JSON text `definition`.
std::string watch_trigger(const std::string& definition) {
  return std::string(R"({"kind":"watch","id":"w",")") + task_trigger::kWatchDefinitionKey + "\":" + definition + "}";
}

TEST(TaskTrigger, AWatchCarriesItsDefinitionWithItsDefaults) {
  const TaskTrigger read = read_both<TaskTrigger>(
      watch_trigger(R"({"probe":{"kind":"http","url":"http://127.0.0.1:9/"}})"));
  const auto* watch = std::get_if<task_trigger::Watch>(&read);
  ASSERT_TRUE(watch);
  EXPECT_EQ(watch->definition.probe, WatchProbe(watch_probe::Http{"http://127.0.0.1:9/", 10}));
  EXPECT_EQ(watch->definition.criterion, WatchCriterion(watch_criterion::ExitSuccess{}));
  EXPECT_EQ(watch->definition.interval_secs, 120u);
  EXPECT_EQ(watch->definition.cooldown_secs, 300u);
  // Without `on_issue` the policy warns; an `on_issue` without `severity` informs.
  EXPECT_EQ(watch->definition.on_issue.severity, NotificationSeverity::Warning);
  EXPECT_TRUE(watch->definition.on_issue.open_task);
  const WatchSpec given = read_both<WatchSpec>(
      R"({"probe":{"kind":"shell","command":"true"},"criterion":{"kind":"http_status","expected":200},"on_issue":{}})");
  EXPECT_EQ(given.on_issue.severity, NotificationSeverity::Info);
  EXPECT_EQ(given.probe, WatchProbe(watch_probe::Shell{"true", std::nullopt, 10}));
  EXPECT_EQ(given.criterion, WatchCriterion(watch_criterion::HttpStatus{200}));
  testing::expect_round_trip(*watch);
  testing::expect_round_trip(given);
}

TEST(TaskTrigger, Refusals) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"kind":"Webhook","id":"a","secret":"s"})",
       "unknown variant `Webhook`, expected one of `file_saved`, `git_commit`, `remote_message`, `webhook`, "
       "`health_check`, `watch`, `task_completed`"},
      {R"({"kind":"webhook","id":"a"})", "missing field `secret`"},
      {R"({"kind":"health_check"})", "missing field `url`"},
      {R"({"kind":"watch","id":"w"})", std::string("missing field `") + task_trigger::kWatchDefinitionKey + "`"},
      {watch_trigger("{}"), "missing field `probe`"},
      {R"(["file_saved"])", "invalid length 0, expected struct variant TaskTrigger::FileSaved with 1 element"},
      {R"(["webhook","a"])", "invalid length 1, expected struct variant TaskTrigger::Webhook with 4 elements"},
      {R"(["health_check"])", "invalid length 0, expected struct variant TaskTrigger::HealthCheck with 9 elements"},
      {R"(["watch","w"])", "invalid length 1, expected struct variant TaskTrigger::Watch with 4 elements"},
      {watch_trigger(R"({"probe":{"kind":"read_file","path":"/p"},"criterion":["file_contains"]})"),
       "invalid length 0, expected struct variant WatchCriterion::FileContains with 1 element"},
      {R"(["task_completed"])",
       "invalid length 0, expected struct variant TaskTrigger::TaskCompleted with 3 elements"},
      {R"(true)", "invalid type: boolean `true`, expected internally tagged enum TaskTrigger"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_error<TaskTrigger>(c.text), c.message);
    EXPECT_FALSE(value_error<TaskTrigger>(c.text).empty());
  }
}

// Every kind-tagged record of a task: the array text of each variant with fields, when the array
// holds the tag alone, and the text of a value that is neither object nor array.
TEST(TaskTaggedRecords, ArrayTextsOfEveryVariantAndTheTagTexts) {
  const struct {
    const char* text;
    std::string (*read)(std::string_view);
    const char* message;
  } cases[] = {
      {R"(["interval"])", &text_error<TaskSchedule>, "invalid length 0, expected struct variant TaskSchedule::Interval with 1 element"},
      {R"(["daily"])", &text_error<TaskSchedule>, "invalid length 0, expected struct variant TaskSchedule::Daily with 3 elements"},
      {R"(["weekly"])", &text_error<TaskSchedule>, "invalid length 0, expected struct variant TaskSchedule::Weekly with 4 elements"},
      {R"(["cron"])", &text_error<TaskSchedule>, "invalid length 0, expected struct variant TaskSchedule::Cron with 2 elements"},
      {R"(["once"])", &text_error<TaskSchedule>, "invalid length 0, expected struct variant TaskSchedule::Once with 2 elements"},
      {R"("interval")", &text_error<TaskSchedule>, "invalid type: string \"interval\", expected internally tagged enum TaskSchedule"},
      {R"(["file_saved"])", &text_error<TaskTrigger>, "invalid length 0, expected struct variant TaskTrigger::FileSaved with 1 element"},
      {R"(["webhook"])", &text_error<TaskTrigger>, "invalid length 0, expected struct variant TaskTrigger::Webhook with 4 elements"},
      {R"(["health_check"])", &text_error<TaskTrigger>,
       "invalid length 0, expected struct variant TaskTrigger::HealthCheck with 9 elements"},
      {R"(["watch"])", &text_error<TaskTrigger>, "invalid length 0, expected struct variant TaskTrigger::Watch with 4 elements"},
      {R"(["task_completed"])", &text_error<TaskTrigger>,
       "invalid length 0, expected struct variant TaskTrigger::TaskCompleted with 3 elements"},
      {R"("git_commit")", &text_error<TaskTrigger>, "invalid type: string \"git_commit\", expected internally tagged enum TaskTrigger"},
      {R"(["http"])", &text_error<WatchProbe>, "invalid length 0, expected struct variant WatchProbe::Http with 2 elements"},
      {R"(["shell"])", &text_error<WatchProbe>, "invalid length 0, expected struct variant WatchProbe::Shell with 3 elements"},
      {R"(["read_file"])", &text_error<WatchProbe>, "invalid length 0, expected struct variant WatchProbe::ReadFile with 1 element"},
      {R"(null)", &text_error<WatchProbe>, "invalid type: null, expected internally tagged enum WatchProbe"},
      {R"(["output_contains"])", &text_error<WatchCriterion>,
       "invalid length 0, expected struct variant WatchCriterion::OutputContains with 1 element"},
      {R"(["output_not_contains"])", &text_error<WatchCriterion>,
       "invalid length 0, expected struct variant WatchCriterion::OutputNotContains with 1 element"},
      {R"(["file_contains"])", &text_error<WatchCriterion>,
       "invalid length 0, expected struct variant WatchCriterion::FileContains with 1 element"},
      {R"(["file_not_contains"])", &text_error<WatchCriterion>,
       "invalid length 0, expected struct variant WatchCriterion::FileNotContains with 1 element"},
      {R"(["http_status"])", &text_error<WatchCriterion>,
       "invalid length 0, expected struct variant WatchCriterion::HttpStatus with 1 element"},
      {R"("exit_success")", &text_error<WatchCriterion>,
       "invalid type: string \"exit_success\", expected internally tagged enum WatchCriterion"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.read(c.text), c.message);
  }
}

// The edges of the schedules and triggers as they are stored.
TEST(TaskSchedule, StoredEdges) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"kind":"interval"})", "missing field `minutes`"},
      {R"({"kind":"Interval","minutes":5})",
       "unknown variant `Interval`, expected one of `interval`, `daily`, `weekly`, `cron`, `once`"},
      {R"("interval")", "invalid type: string \"interval\", expected internally tagged enum TaskSchedule"},
      {R"({"kind":"weekly","weekday":256,"hour":1,"minute":0})", "invalid value: integer `256`, expected u8"},
      {R"({"kind":"once","at":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"kind":"cron","expr":null})", "invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_error<TaskSchedule>(c.text), c.message);
  }
  // A once schedule: the tag, `at` as a plain integer, then the zone.
  EXPECT_EQ(record::to_text_pretty(TaskSchedule(task_schedule::Once{1700000000, std::nullopt})),
            "{\n  \"kind\": \"once\",\n  \"at\": 1700000000,\n  \"timezone\": null\n}");
  // A webhook event's optional members stand between `secret` and the end; a health-check event
  // writes its result members after `cooldown_secs`.
  task_trigger::HealthCheck event;
  event.url = "http://127.0.0.1:9/h";
  event.expected_status = 204;
  event.ok = false;
  event.status = 500;
  event.error = "down";
  EXPECT_EQ(record::to_text_compact(TaskTrigger(event)),
            R"({"kind":"health_check","url":"http://127.0.0.1:9/h","interval_secs":120,"timeout_secs":10,)"
            R"("failure_threshold":2,"expected_status":204,"cooldown_secs":300,"ok":false,"status":500,"error":"down"})");
  testing::expect_round_trip(TaskTrigger(event));
  EXPECT_EQ(read_both<TaskTrigger>(R"({"kind":"remote_message","text":"hi","from":{"id":1}})"),
            TaskTrigger(task_trigger::RemoteMessage{}));
}

}  // namespace
}  // namespace zelt::tasks
