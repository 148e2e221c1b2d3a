#include "ai/session/prompt_time.hpp"

#include <time.h>

#include <gtest/gtest.h>

#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::session {
namespace {

namespace chr = std::chrono;
using namespace std::chrono_literals;

// 2026-03-01 (a Sunday) 14:05:09 local time at the given offset.
LocalDateTime march_first(chr::seconds offset) {
  return {chr::local_days{chr::year{2026} / 3 / 1} + 14h + 5min + 9s, offset};
}

std::string line(const std::string& text, std::size_t n) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < n; ++i) start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

TEST(PromptTime, SectionInChineseAndEnglish) {
  const std::string zh = format_now_for_prompt(march_first(8h), false);
  EXPECT_EQ(zh,
            "## 当前时间\n"
            "本地时间：2026-03-01 14:05:09（星期日）\n"
            "服务器本地时区：UTC+8:00。安排定时任务（automation schedule）时，daily_hour/cron "
            "默认按此服务器时区执行；若用户所在时区不同，请使用 timezone 参数（如 Asia/Shanghai）。\n"
            "当前年份为 2026。涉及时事、新闻、「今天/本周/今年」、截止期限或日程安排时，一律以此时间为准；"
            "勿将 2024/2025 年当作当前年份，勿编造与此时刻不符的日期。");

  const std::string en = format_now_for_prompt(march_first(8h), true);
  EXPECT_EQ(line(en, 0), "## Current time");
  EXPECT_EQ(line(en, 1), "Local: 2026-03-01 14:05:09 (Sunday)");
  EXPECT_TRUE(line(en, 2).starts_with("Server timezone: UTC+8:00. When scheduling tasks")) << en;
  EXPECT_TRUE(line(en, 3).starts_with("The current year is 2026. ")) << en;
}

TEST(PromptTime, OffsetsKeepTheirSignAndTwoMinuteDigits) {
  const struct {
    chr::seconds offset;
    const char* text;
  } cases[] = {
      {8h, "UTC+8:00"},   {-(5h + 30min), "UTC-5:30"}, {0s, "UTC+0:00"},
      {5h + 45min, "UTC+5:45"}, {-10h, "UTC-10:00"}, {-30min, "UTC-0:30"}, {14h, "UTC+14:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(line(format_now_for_prompt(march_first(c.offset), true), 2)
                    .starts_with(std::string("Server timezone: ") + c.text + ". "));
    EXPECT_TRUE(line(format_now_for_prompt(march_first(c.offset), false), 2)
                    .starts_with(std::string("服务器本地时区：") + c.text + "。"));
  }
}

TEST(PromptTime, RunTimeLine) {
  EXPECT_EQ(format_run_time_line(march_first(8h), true),
            "[Run time] 2026-03-01 14:05:09 (Sunday) · year 2026. "
            "Interpret today/this week/latest relative to this moment.");
  EXPECT_EQ(format_run_time_line(march_first(8h), false),
            "【执行时刻】2026-03-01 14:05:09（星期日）· 当前年份 2026。一切「今日/本周/最新」均以此时刻为准。");
}

TEST(PromptTime, WeekdaysOfAWholeWeek) {
  const char* en[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
  const char* zh[] = {"星期一", "星期二", "星期三", "星期四", "星期五", "星期六", "星期日"};
  for (int i = 0; i < 7; ++i) {
    // 2026-03-02 is a Monday; midnight and the last second of a day stay on that day.
    const LocalDateTime day{chr::local_days{chr::year{2026} / 3 / (2 + i)} + 23h + 59min + 59s, 0s};
    SCOPED_TRACE(en[i]);
    EXPECT_NE(format_run_time_line(day, true).find(std::string("(") + en[i] + ")"), std::string::npos);
    EXPECT_NE(format_run_time_line(day, false).find(std::string("（") + zh[i] + "）"), std::string::npos);
  }
}

// The local zone comes from TZ; POSIX zone strings need no time-zone database.
class LocalZone {
 public:
  explicit LocalZone(const char* tz) : env_(std::in_place, "TZ", tz) { ::tzset(); }
  ~LocalZone() {
    env_.reset();
    ::tzset();
  }

 private:
  std::optional<zelt::testing::ScopedEnv> env_;
};

TEST(PromptTime, LocalDateTimeOfAnInstantInTheMachineZone) {
  const auto instant = chr::sys_days{chr::year{2026} / 3 / 1} + 6h + 5min + 9s + 700ms;
  {
    LocalZone zone("CST-8");
    EXPECT_EQ(local_date_time_at(instant), march_first(8h));
  }
  {
    LocalZone zone("XST+5:30");
    const LocalDateTime got = local_date_time_at(instant);
    EXPECT_EQ(got.utc_offset, -(5h + 30min));
    EXPECT_EQ(format_run_time_line(got, true).substr(0, 39), "[Run time] 2026-03-01 00:35:09 (Sunday)");
  }
}

}  // namespace
}  // namespace zelt::session
