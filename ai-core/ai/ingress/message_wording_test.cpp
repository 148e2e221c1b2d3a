#include "ai/ingress/message_wording.hpp"

#include <string>

#include <gtest/gtest.h>

namespace zelt::ingress {
namespace {

enum class WordingTest { Question, SmallTalk, TeamKnowledge, TaskReport };

bool wording_test_result(WordingTest test, const std::string& text) {
  switch (test) {
    case WordingTest::Question: return is_explanatory_question(text);
    case WordingTest::SmallTalk: return is_small_talk(text);
    case WordingTest::TeamKnowledge: return asks_about_team_knowledge(text);
    case WordingTest::TaskReport: return is_task_report_text(text);
  }
  return false;
}

// A question of exactly `bytes` bytes: "what is " and ASCII filler.
std::string wording_question_of(std::size_t bytes) { return "what is " + std::string(bytes - 8, 'x'); }

TEST(MessageWording, EachTestOnItsEdgeMessages) {
  const struct {
    WordingTest test;
    std::string text;
    bool expected;
  } cases[] = {
      {WordingTest::Question, "什么是闭包", true},  // 15 bytes
      {WordingTest::Question, "why?", false},       // under 6 bytes, whatever its wording
      {WordingTest::Question, "  why?  ", false},   // trimmed first
      {WordingTest::Question, wording_question_of(400), true},
      {WordingTest::Question, wording_question_of(401), false},
      {WordingTest::Question, "实现登录功能？", false},  // the action word "实现" vetoes
      {WordingTest::Question, "What is wrong here, please fix it", true},  // "what is" also blocks "fix"
      {WordingTest::Question, "为什么测试失败了", true},  // "测试" is no action word
      {WordingTest::Question, "Could you explain RAII", true},
      {WordingTest::Question, "please rerun the job", false},  // no question
      {WordingTest::SmallTalk, "OK", true},
      {WordingTest::SmallTalk, "  thanks  ", true},
      {WordingTest::SmallTalk, "ok thanks", false},  // not a whole entry
      {WordingTest::SmallTalk, "thanks!", false},
      {WordingTest::SmallTalk, "ok, fix it", false},  // work word "fix"
      {WordingTest::SmallTalk, "嗯", true},           // one character
      {WordingTest::SmallTalk, "", true},
      {WordingTest::SmallTalk, "/start", true},
      {WordingTest::SmallTalk, "/start now", false},
      {WordingTest::SmallTalk, "好的。", true},
      {WordingTest::SmallTalk, "\U0001F44C", true},
      {WordingTest::TeamKnowledge, "我们之前怎么定的规范", true},
      {WordingTest::TeamKnowledge, "hi", false},
      {WordingTest::TeamKnowledge, "What did we decide about ADR 7?", true},
      {WordingTest::TeamKnowledge, "   ", false},
      {WordingTest::TaskReport, "Scheduled task finished", true},
      {WordingTest::TaskReport, "Digest", false},  // table 7 is case-sensitive, table 8 needs "digest email"
      {WordingTest::TaskReport, "digest", true},
      {WordingTest::TaskReport, "定时任务「日报」执行失败", true},
      {WordingTest::TaskReport, "The build TIMED OUT", true},
      {WordingTest::TaskReport, "plain words", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(wording_test_result(c.test, c.text), c.expected);
  }
}

TEST(MessageWording, ActionWordHitsOnlyWithoutBlockingWords) {
  const struct {
    const char* text;
    const char* word;
    bool expected;
  } cases[] = {
      {"please run tests", "run ", true},
      {"why run tests", "run ", false},  // "why " blocks
      {"rerun", "run ", false},          // no blank after "run"
      {"修复登录报错", "修复", false},     // "报错" blocks
      {"Please Run tests", "run ", false},  // the caller lower-cases
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(action_word_hit(c.text, c.word), c.expected);
  }
}

}  // namespace
}  // namespace zelt::ingress
