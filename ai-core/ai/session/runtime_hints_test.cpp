#include "ai/session/runtime_hints.hpp"

#include <gtest/gtest.h>

namespace zelt::session {
namespace {

TEST(RuntimeHints, BackgroundFeedbackListsEachShellWithItsTails) {
  EXPECT_EQ(render_background_task_feedback(false, {}), "");
  const std::vector<FinishedShellReport> reports{
      {"sh1", "make", "a\r\nb\nc\nd\n", "", FinishedShellState::Completed, 0},
      {"sh2", "sleep 9", "", "killed", FinishedShellState::Ended, std::nullopt},
  };
  EXPECT_EQ(render_background_task_feedback(false, reports),
            "\n\n## 后台任务反馈（无需再轮询）\n"
            "- `sh1` ✅ 已完成（exit=0）\n  命令: make\n  stdout 尾: b\nc\nd\n"
            "- `sh2` 结束（exit=-1）\n  命令: sleep 9\n  stderr 尾: killed\n");
  const std::vector<FinishedShellReport> failed{{"sh3", "cargo build", "", "", FinishedShellState::Failed, 101}};
  EXPECT_EQ(render_background_task_feedback(true, failed),
            "\n\n## Background task feedback (no need to poll)\n- `sh3` ❌ 失败（exit=101）\n  命令: cargo build\n");
}

TEST(RuntimeHints, PathGuessingNeedsTwoNotFoundFailures) {
  const std::vector<std::string> one{"open a.txt: No such file or directory", "timeout"};
  EXPECT_FALSE(render_path_guess_hint(false, one));
  const std::vector<std::string> two{"ERROR: CANNOT FIND config.yaml", "文件不存在", "timeout"};
  const auto zh = render_path_guess_hint(false, two);
  ASSERT_TRUE(zh);
  EXPECT_TRUE(zh->starts_with("\n\n## 别再猜路径了\n最近已经有 **2 次**「找不到」类失败"));
  const auto en = render_path_guess_hint(true, two);
  ASSERT_TRUE(en);
  EXPECT_TRUE(en->starts_with("\n\n## Stop guessing paths\nThere have been **2** \"not found\" failures"));
}

TEST(RuntimeHints, UnderspecifiedGoalOnlyForShortInputsWithoutActionOrPath) {
  const struct {
    const char* input;
    bool hint;
  } cases[] = {
      {"  那个  ", true}, {"好", false}, {"修一下", false}, {"看 a.txt", false}, {"src/x", false},
      {"Please FIX it", false}, {"这是一个非常非常非常非常非常非常非常长的句子没有动作词吧", false}, {"ok then", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(render_underspecified_goal_hint(false, c.input).has_value(), c.hint);
  }
  EXPECT_TRUE(render_underspecified_goal_hint(true, " Hmm? ")->starts_with(
      "\n\n## Possibly underspecified\n\"Hmm?\" doesn't say what to act on."));
  EXPECT_TRUE(render_underspecified_goal_hint(false, "那个")->starts_with("\n\n## 目标可能不明确\n用户这句是「那个」"));
}

}  // namespace
}  // namespace zelt::session
