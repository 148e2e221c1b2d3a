#include "ai/tasks/schedule_time.hpp"

#include <limits>

#include "ai/tasks/task_store_testing.hpp"

namespace zelt::tasks {
namespace {

namespace s = task_schedule;

// Schedules evaluated with UTC as the server's zone, and the log lines of the test.
class ScheduleTimeTest : public testing::TaskStoreTest {
 protected:
  void SetUp() override {
    TaskStoreTest::SetUp();
    set_server_local_zone("UTC");
  }
  void TearDown() override { set_server_local_zone(std::nullopt); }
};

std::optional<std::string> zone_text(const char* text) {
  return text == nullptr ? std::nullopt : std::optional<std::string>(text);
}

TEST_F(ScheduleTimeTest, NextRunTimes) {
  const struct {
    const char* what;
    TaskSchedule schedule;
    std::int64_t t, next;
  } cases[] = {
      {"interval 0", s::Interval{0}, 1000, 1060},
      {"interval 1", s::Interval{1}, 1000, 1060},
      {"interval 2", s::Interval{2}, 1000, 1120},
      {"once in the past", s::Once{5, std::nullopt}, 1000, 5},
      {"daily at exactly 09:00", s::Daily{9, 0, std::nullopt}, 1717405200, 1717491600},
      {"daily clamped to 23:59", s::Daily{30, 99, std::nullopt}, 1717405200, 1717405200 + 14 * 3600 + 59 * 60},
      {"daily in a Berlin gap", s::Daily{2, 30, "Europe/Berlin"}, 1711764000, 1711931400},
      {"daily in a Berlin overlap", s::Daily{2, 30, "Europe/Berlin"}, 1729944000, 1729989000},
      {"weekly weekday 9 is Saturday", s::Weekly{9, 9, 0, std::nullopt}, 1717243200, 1717837200},
      {"daily at +8", s::Daily{9, 0, "+08:00"}, 1717300000, 1717376400},
      {"daily at -5", s::Daily{9, 0, "-05:00"}, 1717400000, 1717423200},
      {"daily at +14", s::Daily{0, 0, "+14"}, 1717400000, 1717408800},
      {"cron 1-5 from Saturday runs Sunday", s::Cron{"0 9 * * 1-5", std::nullopt}, 1717243200, 1717318800},
      {"cron 1-5 from Thursday skips Friday and Saturday", s::Cron{"0 9 * * 1-5", std::nullopt}, 1717668000,
       1717923600},
      {"cron five asterisks", s::Cron{"* * * * *", std::nullopt}, 1000, 1020},
      {"cron every 30 seconds", s::Cron{"*/30 * * * * *", std::nullopt}, 1000, 1020},
      {"cron in a Berlin overlap", s::Cron{"0 30 2 * * *", "Europe/Berlin"}, 1729944000, 1729989000},
      {"cron's repeated hour taken once", s::Cron{"0 30 2 * * *", "Europe/Berlin"}, 1729989000, 1730079000},
      {"cron in a past year only", s::Cron{"0 0 0 1 1 * 1999", "UTC"}, 1000000000, 1000086400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(next_run_at(c.schedule, c.t), c.next);
  }
  EXPECT_EQ(log_count("WARN"), 0u) << log_text();
  EXPECT_EQ(initial_next_run_at(s::Interval{5}, 100), 400);
}

TEST_F(ScheduleTimeTest, FallBacksLogTheirWarnings) {
  const struct {
    TaskSchedule schedule;
    const char* warning;
  } cases[] = {
      {s::Cron{"", std::nullopt}, "无效 cron「」，暂按 24h 后重试（不会回退到每小时）"},
      {s::Cron{"0 0 25 * * *", "UTC"}, "无效 cron「0 0 25 * * *」，暂按 24h 后重试"},
      {s::Cron{"0 0 0 1 1 * 1999", std::nullopt}, "无效 cron「0 0 0 1 1 * 1999」，暂按 24h 后重试（不会回退到每小时）"},
      {s::Daily{9, 0, "+05:30"},
       "不支持的偏移「+05:30」：半小时级偏移请用 IANA 名（如 Asia/Kolkata）；回退服务器本地时区"},
      {s::Daily{9, 0, "-13"}, "时区不支持：-13；回退服务器本地时区"},
  };
  const std::int64_t t = 1717405200;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.warning);
    const std::int64_t next = next_run_at(c.schedule, t);
    EXPECT_EQ(next, t + 86400) << "a day later, or the next 09:00 in the server's zone, UTC";
    EXPECT_EQ(log_count(c.warning), 1u) << log_text();
  }
}

TEST_F(ScheduleTimeTest, ZoneResolution) {
  const struct {
    const char* text;
    const char* zone;  // none: fails with `error`
    const char* error;
  } cases[] = {
      {nullptr, "UTC", nullptr},
      {"  Local ", "UTC", nullptr},
      {"Asia/Kolkata", "Asia/Kolkata", nullptr},
      {"+8", "Etc/GMT-8", nullptr},
      {"+08", "Etc/GMT-8", nullptr},
      {"+08:00", "Etc/GMT-8", nullptr},
      {"+0800", "Etc/GMT-8", nullptr},
      {"8", "Etc/GMT-8", nullptr},
      {"0800", "Etc/GMT-8", nullptr},
      {"-5", "Etc/GMT+5", nullptr},
      {"+0", "UTC", nullptr},
      {"+14", "Etc/GMT-14", nullptr},
      {"8:00", nullptr, "无法识别的时区「8:00」：请用 IANA 名（如 Asia/Shanghai）或固定偏移（如 +08:00）"},
      {"+800", nullptr, "无法识别的时区「+800」：请用 IANA 名（如 Asia/Shanghai）或固定偏移（如 +08:00）"},
      {"asia/kolkata", nullptr,
       "无法识别的时区「asia/kolkata」：请用 IANA 名（如 Asia/Shanghai）或固定偏移（如 +08:00）"},
      {"+05:30", nullptr, "不支持的偏移「+05:30」：半小时级偏移请用 IANA 名（如 Asia/Kolkata）"},
      {"+15", nullptr, "不支持的偏移「+15」：半小时级偏移请用 IANA 名（如 Asia/Kolkata）"},
      {"-13", nullptr, "时区不支持：-13"},
      {"-14", nullptr, "时区不支持：-14"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text == nullptr ? "absent" : c.text);
    const auto zone = parse_schedule_timezone(zone_text(c.text));
    if (c.zone != nullptr) {
      ASSERT_TRUE(zone) << zone.error().message;
      EXPECT_EQ(zone->name, c.zone);
    } else {
      ASSERT_FALSE(zone);
      EXPECT_EQ(zone.error().message, c.error);
    }
  }
}

TEST_F(ScheduleTimeTest, DescriptionsLabelsAndDebugText) {
  const struct {
    TaskSchedule schedule;
    const char* text;
    const char* debug;
  } cases[] = {
      {s::Interval{15}, "每 15 分钟", "Interval { minutes: 15 }"},
      {s::Daily{9, 5, std::nullopt}, "每天 09:05（服务器本地时区）", "Daily { hour: 9, minute: 5, timezone: None }"},
      {s::Weekly{9, 7, 30, "local"}, "每周9 07:30（服务器本地时区）",
       "Weekly { weekday: 9, hour: 7, minute: 30, timezone: Some(\"local\") }"},
      {s::Daily{9, 0, "Local"}, "每天 09:00（Local（本地时间））",
       "Daily { hour: 9, minute: 0, timezone: Some(\"Local\") }"},
      {s::Cron{"0 0 9 * * *", "Asia/Kolkata"}, "Cron 0 0 9 * * *（Asia/Kolkata（UTC+5:30））",
       "Cron { expr: \"0 0 9 * * *\", timezone: Some(\"Asia/Kolkata\") }"},
      {s::Cron{"0 0 9 * * *", "+08:00"}, "Cron 0 0 9 * * *（+08:00（本地时间））",
       "Cron { expr: \"0 0 9 * * *\", timezone: Some(\"+08:00\") }"},
      {s::Cron{"a\"b\\c", std::nullopt}, "Cron a\"b\\c（服务器本地时区）",
       "Cron { expr: \"a\\\"b\\\\c\", timezone: None }"},
      {s::Once{1717405200, "UTC"}, "一次性 2024-06-03 09:00（UTC（UTC+0:00））",
       "Once { at: 1717405200, timezone: Some(\"UTC\") }"},
      {s::Once{std::numeric_limits<std::int64_t>::max(), std::nullopt}, "一次性 —（服务器本地时区）",
       "Once { at: 9223372036854775807, timezone: None }"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(describe_task_schedule(c.schedule), c.text);
    EXPECT_EQ(schedule_debug_text(c.schedule), c.debug);
  }
  EXPECT_EQ(schedule_timezone_label(std::string("America/St_Johns")).substr(0, 23), "America/St_Johns（UTC-")
      << "a negative half-hour zone keeps its sign";
}

TEST_F(ScheduleTimeTest, CronNormalisation) {
  const struct {
    const char* text;
    const char* normalised;
  } cases[] = {
      {"  ", ""},
      {" 0 9 * * 1-5 ", "0 0 9 * * 1-5"},
      {"0 0 9 * * *", "0 0 9 * * *"},
      {"0\t9  * * *", "0 0\t9  * * *"},
      {"bad", "bad"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(normalize_cron_expr(c.text), c.normalised);
  }
}

// The bare next occurrence in the server's zone: none (and no log line) where a schedule would
// fall back to a retry a day later.
TEST_F(ScheduleTimeTest, NextCronOccurrenceInTheLocalZone) {
  set_server_local_zone("Asia/Shanghai");
  constexpr std::int64_t kShanghaiThree = 1'773'082'800;  // 2026-03-10 03:00 +08:00
  const struct {
    const char* name;
    std::int64_t after;
    const char* expr;
    std::optional<std::int64_t> next;
  } cases[] = {
      {"five fields", kShanghaiThree - 1, " 0 3 * * * ", kShanghaiThree},
      {"strictly after", kShanghaiThree, "0 3 * * *", kShanghaiThree + 86'400},
      {"six fields", kShanghaiThree - 3600, "0 0 3 * * *", kShanghaiThree},
      {"unparsable", 0, "every night", std::nullopt},
      {"empty", 0, "", std::nullopt},
      {"no later year", kShanghaiThree, "0 0 3 * * * 2020", std::nullopt},
      {"before the calendar", std::numeric_limits<std::int64_t>::min(), "0 3 * * *", std::nullopt},
      {"after the calendar", std::numeric_limits<std::int64_t>::max(), "0 3 * * *", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(next_cron_run_after(c.after, c.expr), c.next);
  }
}

TEST_F(ScheduleTimeTest, OnceAtTexts) {
  const std::string unreadable = "once_at 需为 Unix 秒、RFC3339 或 `YYYY-MM-DD HH:MM`";
  struct Case {
    const char* text;
    std::int64_t at;  // 0: refused with `unreadable`
  };
  const Case cases[] = {
      {"1900000000", 1900000000},
      {"+12", 12},
      {"-12", -12},
      {"2026-06-01T09:00:00Z", 1780304400},
      {"2026-06-01t09:00:00.750z", 1780304400},
      {"2026-06-01 09:00:00+08:00", 1780275600},
      // Far from 1970 (once an overflow of a time kept in nanoseconds), and a fraction before it.
      {"0002-12-29T05:00:00+08:00", -62072794800},
      {"9999-12-31T23:59:59.999999999Z", 253402300799},
      {"1969-12-31T23:59:59.5Z", -1},
      {"2026-06-01T09:00:00.Z", 0},
      {"2027-12-29T1\nC000+0{\"8:00", 0},  // a broken time field
      {"2026-06-01T09:00:00+0800", 0},
      {"2026-06-01 09:00", 1780304400},  // the server's zone is UTC here
      {"2026-06-01T09:00", 0},
      {"2026-06-01 09:00 tomorrow", 0},
      {"99999999999999999999", 0},
      {"+", 0},
      {"soon", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto at = once_at_from_text(c.text);
    if (c.at == 0) {
      ASSERT_FALSE(at) << *at;
      EXPECT_EQ(at.error().message, unreadable);
    } else {
      ASSERT_TRUE(at) << at.error().message;
      EXPECT_EQ(*at, c.at);
    }
  }
}

}  // namespace
}  // namespace zelt::tasks
