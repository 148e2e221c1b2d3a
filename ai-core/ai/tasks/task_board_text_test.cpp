#include "ai/tasks/task_board_text.hpp"

#include <gtest/gtest.h>

namespace zelt::tasks {
namespace {

PlanStep step(std::uint64_t id, std::string description, StepStatus status) {
  PlanStep s;
  s.step_id = id;
  s.description = std::move(description);
  s.status = std::move(status);
  return s;
}

TEST(TaskBoardText, AgesInWholeUnits) {
  const struct {
    std::int64_t seconds;
    const char* text;
  } cases[] = {{59, "59 秒前"},      {60, "1 分钟前"},   {3599, "59 分钟前"}, {3600, "1 小时前"},
               {86399, "23 小时前"}, {86400, "1 天前"}, {-5, "-5 秒前"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(format_age_text(c.seconds), c.text);
  }
}

TEST(TaskBoardText, ShortFormsAndBacktickSpans) {
  const std::string sixty(60, 'a');
  const std::string sixty_one(61, 'b');
  std::string chinese;
  for (int i = 0; i < 21; ++i) chinese += "汉";  // 63 bytes, 21 characters
  const struct {
    std::string text;
    std::string shortened;
  } cases[] = {
      {"  短文本  ", "短文本"},
      {" " + sixty + " ", sixty},
      {sixty_one, std::string(59, 'b')},
      {chinese, chinese.substr(0, 60)},  // 20 characters remain
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(shorten_display_text(c.text), c.shortened);
  }

  const struct {
    const char* text;
    std::optional<std::string_view> span;
  } spans[] = {
      {"请运行 `make all` 再 `x`", "make all"},
      {"只有一个 ` 反引号", std::nullopt},
      {"无", std::nullopt},
      {"相邻 `` 两个", ""},
  };
  for (const auto& c : spans) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(first_backtick_span(c.text), c.span);
  }
}

TEST(TaskBoardText, ChecklistLinesMarkCompletedAndSkippedSteps) {
  const std::vector<PlanStep> steps{step(1, "读代码", step_status::Completed{}),
                                    step(2, "  改代码  ", step_status::Failed{"x"}),
                                    step(3, "跳过", step_status::Skipped{}), step(4, "测试", step_status::Pending{})};
  EXPECT_EQ(plan_checklist_lines(steps),
            (std::vector<std::string>{"- [x] S1 读代码", "- [ ] S2 改代码", "- [x] S3 跳过", "- [ ] S4 测试"}));
  EXPECT_EQ(completed_plan_lines(std::span(steps).subspan(1, 1)), (std::vector<std::string>{"- [x] S2 改代码"}));
}

}  // namespace
}  // namespace zelt::tasks
