#include "ai/tasks/cron_expr.hpp"

#include <gtest/gtest.h>

namespace zelt::tasks {
namespace {

TEST(CronExpr, FieldsNamesAndRanges) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"0 0 9 * * *", true},
      {"0 0 9 * * * 2030", true},
      {"*/15 0-30/5 1,13 ? JAN-mar Mon-FRI", true},
      {"0 0 0 * * tues,thurs,Sunday,SATURDAY", true},
      {"0 0 0 * December * 1970-2100", true},
      {"0 0 0 * * 7", true},
      {"0 0 0 * * 0", false},  // days of week start at 1 = Sunday
      {"0 0 0 * * 8", false},
      {"60 * * * * *", false},
      {"* 60 * * * *", false},
      {"* * 24 * * *", false},
      {"* * * 0 * *", false},
      {"* * * 32 * *", false},
      {"* * * * 13 *", false},
      {"* * * * * * 1969", false},
      {"* * * * * * 2101", false},
      {"* * * * *", false},
      {"* * * * * * * *", false},
      {"*/0 * * * * *", false},
      {"5-1 * * * * *", false},
      {"1,,2 * * * * *", false},
      {"* * * * * funday", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_cron_expr(c.text);
    EXPECT_EQ(parsed.has_value(), c.valid);
    if (!parsed) {
      EXPECT_EQ(parsed.error().message, "Invalid cron expression.");
    }
  }
  const auto days = parse_cron_expr("0 0 0 * * 1-5").value();
  EXPECT_TRUE(days.days_of_week.test(1)) << "Sunday";
  EXPECT_FALSE(days.days_of_week.test(6)) << "Friday";
  const auto stepped = parse_cron_expr("10/20 * * * * *").value();
  EXPECT_TRUE(stepped.seconds.test(10) && stepped.seconds.test(30) && stepped.seconds.test(50));
  EXPECT_EQ(stepped.seconds.count(), 3u);
}

}  // namespace
}  // namespace zelt::tasks
