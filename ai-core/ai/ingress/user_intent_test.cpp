#include "ai/ingress/user_intent.hpp"

#include <string>

#include <gtest/gtest.h>

#include "base/text_truncate.hpp"

namespace zelt::ingress {
namespace {

IntentContext intent_context_of(WorkPhase phase, bool has_active_tasks = false, std::string task_summary = {},
                                std::optional<WorkSessionPin> pin = std::nullopt) {
  return IntentContext{std::move(task_summary), std::move(pin), phase, has_active_tasks};
}

// `text`, a blank and "z"s up to exactly `chars` characters.
std::string intent_padded_to(std::string text, std::size_t chars) {
  text += " ";
  while (base::count_chars(text) < chars) text += "z";
  return text;
}

TEST(UserIntentRules, EdgeMessagesGiveTheirIntentAndConfidence) {
  const IntentContext none = intent_context_of(WorkPhase::None);
  const IntentContext active = intent_context_of(WorkPhase::Active);
  const IntentContext detour = intent_context_of(WorkPhase::Detour);
  const IntentContext pinned = intent_context_of(WorkPhase::None, false, {}, WorkSessionPin{"部署", "回滚脚本"});
  const IntentContext tasks = intent_context_of(WorkPhase::None, true);
  const IntentContext bot_work = intent_context_of(WorkPhase::Active, true, "telegram bot 上线");
  const std::string off_work = "please check the telegram bot status for me today";  // 49 characters
  const struct {
    std::string text;
    IntentContext context;
    UserIntent intent;
    float confidence;
  } cases[] = {
      {"", none, UserIntent::General, 1.0f},
      {" \n ", active, UserIntent::General, 1.0f},
      {"新话题：帮我查天气", active, UserIntent::ExplicitNewTopic, 0.98f},
      {"继续", detour, UserIntent::ResumeWork, 0.92f},
      {"继续", pinned, UserIntent::ResumeWork, 0.92f},
      {"继续", none, UserIntent::General, 0.45f},
      {"那个继续吧", detour, UserIntent::ResumeWork, 0.92f},
      // "那个" with "接着" in a longer message: resumed by the phase rule, not by the resume test.
      {"那个报告的内容你接着往下写完整", detour, UserIntent::ResumeWork, 0.7f},
      {"稍后再看", none, UserIntent::PauseWork, 0.88f},
      {"Pause", none, UserIntent::PauseWork, 0.88f},
      {"pause it", none, UserIntent::General, 0.45f},
      {"停一下", none, UserIntent::UrgentInterrupt, 0.9f},
      {intent_padded_to("停一下", 25), none, UserIntent::General, 0.45f},
      {"你好", active, UserIntent::CasualDetour, 0.85f},
      {"你好", none, UserIntent::General, 0.45f},
      {"周末部署一下", none, UserIntent::WorkContinue, 0.8f},
      {"什么是闭包？", none, UserIntent::Consultation, 0.82f},
      {"什么是闭包？", tasks, UserIntent::ConsultationDetour, 0.85f},
      {"什么是闭包？", detour, UserIntent::ConsultationDetour, 0.85f},
      {"btw stop now", none, UserIntent::UrgentInterrupt, 0.88f},  // through the connector
      {"BTW stop now", none, UserIntent::UrgentInterrupt, 0.9f},   // connectors are case-sensitive
      {"also what is a closure", none, UserIntent::Consultation, 0.82f},
      {"the quick brown fox jumps over", none, UserIntent::General, 0.65f},   // 30 characters
      {"the quick brown fox jumps over", tasks, UserIntent::General, 0.55f},
      {"the quick brown fox jumps ove", bot_work, UserIntent::ConsultationDetour, 0.85f},  // 29, unrelated
      {"the quick brown fox jumps ov", bot_work, UserIntent::General, 0.45f},              // 28
      {off_work, bot_work, UserIntent::ConsultationDetour, 0.85f},
      {intent_padded_to(off_work, 96), bot_work, UserIntent::ConsultationDetour, 0.85f},
      // From 97 characters the shared word "telegram" ties the message to the work.
      {intent_padded_to(off_work, 97), bot_work, UserIntent::General, 0.45f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const IntentVerdict verdict = classify_intent_with_confidence(c.text, c.context);
    EXPECT_EQ(verdict.primary_intent, c.intent);
    EXPECT_EQ(verdict.confidence, c.confidence);
    EXPECT_FALSE(verdict.secondary_intent);
  }
}

TEST(UserIntentRules, RelatednessToTheWorkInHand) {
  const auto work = [](std::string summary, std::optional<WorkSessionPin> pin = std::nullopt) {
    return intent_context_of(WorkPhase::Active, true, std::move(summary), std::move(pin));
  };
  const struct {
    const char* text;
    IntentContext context;
    bool related;
  } cases[] = {
      {"那边进展如何了呢朋友们大家好", work("## 当前任务面板\n- 部署 v2"), false},
      {"v2 的回滚是怎么安排的呀大家", work("deploy v2 rollout"), false},  // "v2": two bytes, no "/" or "."
      {"看看 src/main.rs 的改动", work("整理 src/main.rs"), true},
      {"rollback plan for release", work("", WorkSessionPin{"Release", "rollback plan"}), true},
      {"今天吃什么好呢大家说说看吧", work(""), true},        // no work text
      {"看看 config 里写了啥呢各位", work("浏览项目文件"), true},  // browsing work, a file word
      {"帮我运行一下", work("别的事"), true},             // a work request
      {"", work("x"), true},
      {"telegram 配对码是多少", work("telegram 配对"), false},  // off-work subject, short
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(relates_to_current_work(c.text, c.context), c.related);
  }
}

// Each row: the message, whether the hint shows for every kind but a casual detour, and whether
// it shows for a casual detour.
TEST(IntentHint, ShortTextsAndGreetingsGetNoHint) {
  const struct {
    const char* text;
    bool other_kinds;
    bool casual_detour;
  } cases[] = {
      {"abc", false, false},
      {"  abc  ", false, false},
      {"work", true, false},
      {"history of rome", false, false},
      {"Hello there, can you read this file", false, false},
      {"HEY!", false, false},
      {"   hi everyone", false, false},
      {"help me with the build", true, true},
      {"你好，请帮我看看这个很长的问题是什么原因", false, false},
      {"请帮我看看", true, false},
      {"在吗在吗在吗", false, false},
      {"12345678901", true, false},
      {"123456789012", true, true},
      {" 1234567890 ", true, true},
      {"一二三四五六七八九十一", true, false},
      {"一二三四五六七八九十一二", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    for (const UserIntent kind : {UserIntent::ExplicitNewTopic, UserIntent::UrgentInterrupt, UserIntent::ResumeWork,
                                  UserIntent::PauseWork, UserIntent::ConsultationDetour, UserIntent::Consultation,
                                  UserIntent::WorkContinue, UserIntent::General})
      EXPECT_EQ(intent_hint_worthy(c.text, kind), c.other_kinds) << user_intent_word(kind);
    EXPECT_EQ(intent_hint_worthy(c.text, UserIntent::CasualDetour), c.casual_detour);
  }
}

TEST(UserIntentRules, WireNamesReadBackTrimmedAndLowerCased) {
  const struct {
    const char* text;
    std::optional<UserIntent> intent;
  } cases[] = {
      {" General ", UserIntent::General},
      {"generic", std::nullopt},
      {"WORK_CONTINUE", UserIntent::WorkContinue},
      {"explicit_new_topic", UserIntent::ExplicitNewTopic},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_user_intent(c.text), c.intent);
  }
  for (int code = 0; code <= 8; ++code) {
    const auto intent = static_cast<UserIntent>(code);
    EXPECT_EQ(parse_user_intent(user_intent_word(intent)), intent);
  }
  EXPECT_EQ(user_intent_word(UserIntent::ConsultationDetour), "consultation_detour");
}

}  // namespace
}  // namespace zelt::ingress
