#include "ai/scheduled_task/scheduled_turns.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/scheduled_task/task_session_services.hpp"
#include "ai/session/provider_testing.hpp"
#include "ai/session/session.hpp"
#include "ai/session/turn_request.hpp"

namespace zelt::scheduled_task {
namespace {

using http::testing::ScriptedHttpServer;
using session::testing::text_reply;
using ::testing::StartsWith;

// A task session whose turns go to a scripted model on loopback.
class ScheduledTurns : public ::testing::Test {
 protected:
  ScheduledTurns() {
    session.config = session::testing::loopback_config(server);
    session.config.prompt_language = config::PromptLanguage::Zh;
    session.services = std::make_shared<TaskSessionServices>("日报");
    session.scheduled_context = nlohmann::json::object();
    session.conversation_id = "scheduled-turns-" + std::to_string(++counter_);
    task.id = "turns";
    task.name = "日报";
  }
  std::expected<std::string, std::string> drive(const std::string& prompt) {
    session::TurnRequest request;
    request.config = session.config;
    session.mutable_history().push_back(chat::text_message("user", prompt));
    return run_scheduled_task(session, request, task, prompt, base::make_cancel_flag(), used, rejected);
  }

  ScriptedHttpServer server;
  session::Session session;
  tasks::AiTask task;
  std::vector<std::string> used, rejected;
  static inline int counter_ = 0;
};

TEST_F(ScheduledTurns, TheTwentyFifthContinuationIsNeverSent) {
  for (int i = 0; i < 30; ++i) server.push(text_reply("好的"));
  const auto outcome = drive("整理今天的日报");
  ASSERT_FALSE(outcome) << *outcome;
  EXPECT_EQ(outcome.error(), "定时任务未在续跑上限内完成（已外层续跑 24 次）");
  EXPECT_EQ(server.requests().size(), 25u);
}

TEST_F(ScheduledTurns, AReportAfterAWaitClaimIsDelivered) {
  const std::string report = "## 本周要点\n- 完成了接口联调，修复两个缺陷。\n- 补齐了测试并整理了发布说明。";
  server.push(text_reply("好的，请稍等"));
  server.push(text_reply(report));
  const auto outcome = drive("整理本周工作要点");
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, report);
  EXPECT_EQ(server.requests().size(), 2u);
  // The policy stands in the session: reads and searches are trusted, no plan waits.
  ASSERT_TRUE(session.task_run_policy);
  EXPECT_EQ(session.trusted_categories, (std::set<std::string>{"Read", "WebSearch"}));
  EXPECT_TRUE(session.plan_approved);
}

TEST_F(ScheduledTurns, AContextSizeErrorIsCompactedAndRetriedOnce) {
  const std::string report = "## 本周要点\n- 完成了接口联调，修复两个缺陷。\n- 补齐了测试并整理了发布说明。";
  const auto too_large = [] {
    return http::testing::ScriptedResponse::json(
        400, R"({"error":{"message":"request too large for the model's window"}})");
  };
  server.push(too_large());
  server.push(text_reply(report));
  const auto delivered = drive("整理本周工作要点");
  ASSERT_TRUE(delivered) << delivered.error();
  EXPECT_EQ(*delivered, report);

  // A second failure of the retried turn ends the run with the model's error.
  server.push(too_large());
  server.push(too_large());
  const auto failed = drive("整理本周工作要点");
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error(), ::testing::HasSubstr("request too large"));
  EXPECT_EQ(server.requests().size(), 4u);
}

TEST(TaskRunPolicyInSession, EachModeTrustsItsCategories) {
  using tasks::TaskAutoApproveMode;
  const struct {
    const char* name;
    TaskAutoApproveMode mode;
    bool allow_all;
    std::set<std::string> trusted;
    bool plan_lifted;
  } cases[] = {
      {"all", TaskAutoApproveMode::All, false, {"AppControl", "Read", "Shell", "WebSearch", "Write"}, true},
      {"allow all over none", TaskAutoApproveMode::None, true, {"AppControl", "Read", "Shell", "WebSearch", "Write"},
       true},
      {"read only", TaskAutoApproveMode::ReadOnly, false, {"Read", "WebSearch"}, true},
      {"configured", TaskAutoApproveMode::Configured, false, {}, true},
      {"none", TaskAutoApproveMode::None, false, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session::Session session;
    session.config.task.auto_trust_read_tools = false;
    session.trusted_categories = {"Stale"};
    session.plan_pending = true;
    tasks::TaskRunPolicy policy;
    policy.auto_approve = c.mode;
    policy.allow_all_tools = c.allow_all;
    apply_task_run_policy(session, policy, "提示");
    EXPECT_EQ(session.trusted_categories, c.trusted);
    EXPECT_EQ(session.plan_approved, c.plan_lifted);
    EXPECT_EQ(session.plan_pending, !c.plan_lifted);
    EXPECT_EQ(session.task_prompt, "提示");
    EXPECT_EQ(session.task_run_policy, policy);
  }
}

}  // namespace
}  // namespace zelt::scheduled_task
