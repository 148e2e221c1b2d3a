#include "ai/session/steering_phrases.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelt::session {
namespace {

TEST(SteeringPhrases, StopCorrectionEmphasisAndSubstance) {
  struct Case {
    std::string text;
    bool stop, correction, emphatic, substantive;
  };
  const std::vector<Case> cases = {
      {"请停止执行这个任务", true, false, false, true},
      {"停止", false, false, false, false},
      {"中断:换个方案", true, false, false, true},
      {"中断", false, false, false, false},
      {"/Abort-Steer now", true, true, false, true},
      {"Hold on, use the other file", false, true, false, true},
      {"steering wheel", false, false, false, true},
      {"steer: use tabs", false, true, false, true},
      {"好的，不要用 npm", false, true, false, true},
      {"我不要了", false, false, false, false},
      {"别担心", false, true, false, true},
      {"!!", false, false, false, false},
      {"好!", false, false, false, false},
      {"停下!", false, true, true, true},
      {"wait!", false, false, true, false},
      {"ok", false, false, false, false},
      {"为什么？", false, false, false, true},
      {"0123456789", false, false, false, true},
      {"   ", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_stop_request(c.text), c.stop);
    EXPECT_EQ(is_correction_message(c.text), c.correction);
    EXPECT_EQ(is_emphatic_message(c.text), c.emphatic);
    EXPECT_EQ(is_substantive_message(c.text), c.substantive);
    EXPECT_EQ(is_steering_message(c.text, false), c.stop || c.correction || c.emphatic);
  }
  EXPECT_TRUE(is_steering_message("anything", true));
}

TEST(SteeringPhrases, BusyMessagesAreClassified) {
  using C = BusyMessageClass;
  struct Case {
    std::string text;
    bool steering_enabled;
    bool abort;
    BusyMessageVerdict verdict;
  };
  const std::vector<Case> cases = {
      {"", true, false, {}},
      {"/inject 还有一个文件", false, false, {C::Inject, false}},
      {"/INJECT x", true, false, {C::Followup, false}},
      {"/abort", false, false, {C::Stop, true}},
      {"中断", true, false, {C::Stop, true}},
      {"中止", true, false, {C::Stop, true}},
      {"6", false, false, {C::Stop, true}},
      {"不对，改成 A", false, false, {C::Followup, false}},
      {"不对，改成 A", true, false, {C::Steer, false}},
      {"不对!!", true, false, {C::Steer, true}},
      {"next thing", true, true, {C::Steer, true}},
      {"next thing", true, false, {C::Followup, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(classify_busy_message(c.text, false, c.steering_enabled, c.abort), c.verdict);
  }
  EXPECT_EQ(classify_busy_message("next", true, true, false), (BusyMessageVerdict{C::Steer, false}));
  EXPECT_TRUE(wants_immediate_interrupt("6", false));
  EXPECT_TRUE(wants_immediate_interrupt("x", true));
  EXPECT_TRUE(wants_immediate_interrupt("wait!", false));
  EXPECT_FALSE(wants_immediate_interrupt("wait", false));
  EXPECT_FALSE(wants_immediate_interrupt(" ", true));
}

TEST(SteeringPhrases, SteerCommandAndDelegationReply) {
  EXPECT_EQ(parse_steer_command("  /steer   use tabs "), "use tabs");
  EXPECT_EQ(parse_steer_command("/纠偏"), "");
  EXPECT_EQ(parse_steer_command("/Steer x"), "/Steer x");
  EXPECT_EQ(parse_steer_command("/steering"), "ing");
  EXPECT_EQ(parse_steer_command("/中断纠偏 换成 B"), "换成 B");
  EXPECT_EQ(parse_steer_command("/abort_steer stop"), "stop");
  EXPECT_EQ(parse_steer_command("停下，先看日志"), "先看日志");
  EXPECT_EQ(classify_delegation_reply("Allow Delegation"), DelegationReply::Allow);
  EXPECT_EQ(classify_delegation_reply("allow delegation please"), DelegationReply::NoDecision);
  EXPECT_EQ(classify_delegation_reply("可以委派\n"), DelegationReply::Allow);
  EXPECT_EQ(classify_delegation_reply("可以委派\n真的"), DelegationReply::NoDecision);
  EXPECT_EQ(classify_delegation_reply("/delegate no"), DelegationReply::Deny);
  EXPECT_EQ(classify_delegation_reply(std::string(33, 'a')), DelegationReply::NoDecision);
}

}  // namespace
}  // namespace zelt::session
