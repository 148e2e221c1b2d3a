#include "ai/session/decision_notes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/session/plan_decision.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "base/text_truncate.hpp"
#include "log/secret_hooks.hpp"

namespace zelt::session {
namespace {

using conversation::DecisionEntry;
using conversation::DecisionSource;

std::vector<std::uint64_t> ids(const std::vector<DecisionEntry>& log) {
  std::vector<std::uint64_t> out;
  for (const auto& e : log) out.push_back(e.id);
  return out;
}

TEST(DecisionNotes, TextsAreNormalisedDeduplicatedAndBounded) {
  std::vector<DecisionEntry> log;
  EXPECT_TRUE(append_decision_note(log, DecisionSource::User, "  Use   yarn\n instead ", 20, 100));
  EXPECT_EQ(log.back(), (DecisionEntry{1, 100, DecisionSource::User, "Use yarn instead"}));
  EXPECT_FALSE(append_decision_note(log, DecisionSource::User, "use YARN instead", 20, 101));
  EXPECT_TRUE(append_decision_note(log, DecisionSource::Contract, "use YARN instead", 20, 102));
  EXPECT_FALSE(append_decision_note(log, DecisionSource::User, " \n\t ", 20, 103));
  EXPECT_TRUE(append_decision_note(log, DecisionSource::Plan, std::string(250, 'x'), 20, 104));
  EXPECT_EQ(log.back().text, std::string(200, 'x') + "…");
  EXPECT_THAT(ids(log), ::testing::ElementsAre(1, 2, 3));
  EXPECT_TRUE(append_decision_note(log, DecisionSource::User, "fourth", 3, 105));
  EXPECT_THAT(ids(log), ::testing::ElementsAre(2, 3, 4));
  for (std::size_t cap : {0u, 1u}) {
    SCOPED_TRACE(cap);
    EXPECT_TRUE(append_decision_note(log, DecisionSource::User, "alone " + std::to_string(cap), cap, 106));
    EXPECT_THAT(ids(log), ::testing::ElementsAre(1));
  }
}

TEST(DecisionNotes, SecretsAreMaskedBeforeTheyAreKept) {
  log::SecretGuardHooks hooks;
  hooks.redact_secrets_in_text = [](std::string_view text) {
    std::string out(text);
    for (auto at = out.find("sk-live"); at != std::string::npos; at = out.find("sk-live")) out.replace(at, 7, "***");
    return out;
  };
  log::install_secret_guard_hooks(std::move(hooks));
  std::vector<DecisionEntry> log;
  EXPECT_TRUE(append_decision_note(log, DecisionSource::User, "key sk-live please", 20, 1));
  log::reset_secret_guard_hooks();
  EXPECT_EQ(log.back().text, "key *** please");
}

TEST(Mentions, FindAndKeep) {
  const std::vector<MentionCandidate> team = {{"m1", "dev"}, {"m2", "devops"}, {"m3", "测试"}};
  EXPECT_EQ(find_mentions("@devops please", team), (std::vector<Mention>{{"m2", "devops"}}));
  EXPECT_EQ(find_mentions("@dev, @DEV", team), (std::vector<Mention>{{"m1", "dev"}}));
  EXPECT_EQ(find_mentions("请 @Dev看一下", team), (std::vector<Mention>{{"m1", "dev"}}));
  EXPECT_EQ(find_mentions("mail a@dev.com", team), std::vector<Mention>{});
  EXPECT_EQ(find_mentions("（@测试）和 @dev", team), (std::vector<Mention>{{"m3", "测试"}, {"m1", "dev"}}));
  EXPECT_EQ(find_mentions("@dev", {}), std::vector<Mention>{});
  const std::vector<MentionCandidate> twins = {{"a", "ann"}, {"b", "ANN"}};
  EXPECT_EQ(find_mentions("@ann", twins), (std::vector<Mention>{{"b", "ANN"}}));
  const std::vector<Mention> found = {{"m1", "dev"}, {"m2", "devops"}};
  EXPECT_EQ(keep_running_mentions(found, {"m2"}), (std::vector<Mention>{{"m2", "devops"}}));
  EXPECT_TRUE(starts_with_ignoring_case("Ärger", " ä "));
  EXPECT_FALSE(starts_with_ignoring_case("abc", "  "));
  EXPECT_EQ(shorten_for_notice(std::string(48, 'a')), std::string(48, 'a'));
  EXPECT_EQ(shorten_for_notice(std::string(49, 'a')), std::string(48, 'a') + "…");
}

TEST(PlanDecision, ApprovalAndRejection) {
  Session session;
  session.config.memory.decision_log_max_entries = 0;
  session.plan_pending = true;
  session.execution_plan.emplace();
  session.execution_plan->version = 3;
  session.execution_plan->steps.resize(5);
  session.task_contract.emplace();
  EXPECT_EQ(services_of(session).approve_plan_execution(session), kPlanApprovedText);
  EXPECT_TRUE(session.plan_approved);
  EXPECT_FALSE(session.plan_pending);
  ASSERT_EQ(session.conversation.decision_log.size(), 1u);
  EXPECT_EQ(session.conversation.decision_log[0].text, "用户批准执行计划 v3（5 步）");
  EXPECT_EQ(session.conversation.decision_log[0].source, DecisionSource::Contract);
  (void)approve_plan(session);
  EXPECT_EQ(session.task_contract->version, 2u);
  EXPECT_EQ(session.task_contract->approved_by, "user");
  EXPECT_GT(session.task_contract->updated_at, 0);

  EXPECT_EQ(services_of(session).reject_plan_execution(session), kPlanRejectedText);
  (void)reject_plan(session);
  EXPECT_FALSE(session.execution_plan);
  EXPECT_FALSE(session.task_contract);
  EXPECT_FALSE(session.plan_approved);
  EXPECT_THAT(session.post_turn_notes, ::testing::ElementsAre("用户拒绝了执行计划"));
  // A cap of 0 is a cap of 1: the log holds the last decision only.
  ASSERT_EQ(session.conversation.decision_log.size(), 1u);
  EXPECT_EQ(session.conversation.decision_log[0].source, DecisionSource::User);

  Session bare;
  (void)approve_plan(bare);
  EXPECT_EQ(bare.conversation.decision_log.back().text, "用户批准执行计划");
}

}  // namespace
}  // namespace zelt::session
