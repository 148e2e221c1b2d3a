#include "ai/session/tool_exec/round_guards.hpp"

#include <gtest/gtest.h>

#include "base/utf8.hpp"

namespace zelt::session {
namespace {

using Kind = RoundGuardOutcome::Kind;

TEST(RoundGuards, CallsBeforeRoundsThenTheWarning) {
  const RoundLimits limits{5, 30, 20};
  EXPECT_EQ(check_tool_round_counters(limits, {9, 30}, ""),
            (RoundGuardOutcome{Kind::CallLimit, "⚠️ 工具调用已达上限（30/30 次），已自动截断。请根据已获取的信息回答，或重新发送消息继续。"}));
  EXPECT_EQ(check_tool_round_counters(limits, {5, 3}, "read_file a.txt"),
            (RoundGuardOutcome{Kind::RoundLimit,
                               "⚠️ 工具轮次已达上限（5/5 轮）。\n\n已执行：\nread_file a.txt\n\n请根据以上结果回答，或重新发送消息继续。"}));
  EXPECT_EQ(check_tool_round_counters(limits, {1, 20}, "").kind, Kind::Warn);
  EXPECT_EQ(check_tool_round_counters(limits, {1, 19}, "").kind, Kind::Continue);
}

TEST(RoundGuards, LoopRules) {
  const struct {
    std::vector<std::string> earlier;
    std::vector<std::string> current;
    bool loop;
  } cases[] = {
      {{}, {"a", "a", "a", "a"}, true},
      {{}, {"a", "a", "a"}, false},
      {{"a", "a"}, {"a", "a"}, true},
      {{"a", "a"}, {"a", "b"}, false},
      {{"b", "b", "b"}, {"b"}, true},
      {{}, {"a", "b", "c", "d", "e"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.earlier) + " + " + ::testing::PrintToString(c.current));
    const auto loop = detect_tool_loop(c.earlier, c.current);
    EXPECT_EQ(loop.has_value(), c.loop);
    if (loop) {
      EXPECT_EQ(loop->text,
                "⚠️ 检测到严重工具循环（重复调用同一工具/参数）。已自动终止本轮，未执行新的高风险操作。请调整策略后重试。");
    }
  }
}

TEST(RoundGuards, OutcomesAppliedToTheHistory) {
  History history;
  EXPECT_EQ(apply_round_guard_outcome(history, {}).next, RoundGuardAnswer::Next::Continue);
  EXPECT_TRUE(history.empty());
  EXPECT_EQ(apply_round_guard_outcome(history, {Kind::Warn, {}}).next, RoundGuardAnswer::Next::ContinueWithHint);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].role, "user");
  ASSERT_TRUE(history[0].content_text());
  EXPECT_EQ(history[0].content_text()->size(), 543u);
  const auto stop = apply_round_guard_outcome(history, {Kind::Loop, "循环"});
  EXPECT_EQ(stop, (RoundGuardAnswer{RoundGuardAnswer::Next::Stop, "循环"}));
  EXPECT_EQ(history.back().role, "assistant");
  EXPECT_EQ(history.back().content, "循环");
}

TEST(RoundGuards, Predicates) {
  const std::string request32 = "请把用户模块重构成独立的服务层并且运行全部的单元测试确认通过";
  ASSERT_EQ(base::count_code_points(request32), 30u);
  const std::string request23 = "请把用户模块重构成服务层并运行全部测试";
  ASSERT_LT(base::count_code_points(request23), 25u);
  const struct {
    bool (*predicate)(std::string_view);
    std::string text;
    bool expected;
  } cases[] = {
      {looks_like_inability_excuse, "抱歉，我无法完成这个任务。", true},
      {looks_like_inability_excuse, "抱歉，我无法完成这个任务，缺少权限。", false},
      {looks_like_inability_excuse, "I cannot complete this.", true},
      {claims_completion, "Done!", false},
      {claims_completion, "all done now", true},
      {claims_completion, "已修复", true},
      {admits_incomplete, "未完成项：无", false},
      {admits_incomplete, "到达工具上限，先停下", true},
      {admits_incomplete, "还有两项尚未完成", true},
      {admits_incomplete, "一切顺利", false},
      {is_substantive_reply, "好的。", false},
      {is_substantive_reply, "OK!", false},
      {is_substantive_reply, "这是一个二十个字符长度的有实际内容回复呀", true},
      {is_substantive_reply, "十二个字符的回复内容而已", false},
      {is_action_request, request32 + "了", true},
      {is_action_request, request32 + "吗？", false},
      {is_action_request, request23, false},
      {has_action_verb, "please fix the login bug", true},
      {has_action_verb, "just reading", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.predicate(c.text), c.expected);
  }
}

}  // namespace
}  // namespace zelt::session
