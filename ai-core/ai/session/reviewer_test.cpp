#include "ai/session/reviewer.hpp"

#include <atomic>
#include <memory>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/session/message_text.hpp"
#include "ai/session/model_step.hpp"
#include "ai/session/provider_testing.hpp"
#include "ai/session/session.hpp"
#include "base/http/testing/scripted_http_server.hpp"

namespace zelt::session {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

ReviewOutcome blockers(std::string headline, std::vector<std::string> items) {
  return read_review_outcome(nlohmann::json{{"verdict", "blockers"}, {"headline", headline}, {"review", "细节"},
                                            {"blockers", items}}
                                 .dump());
}

std::vector<std::string> notices(const Session& session) {
  std::vector<std::string> texts;
  for (const auto& m : session.ui_messages()) texts.push_back(m.text);
  return texts;
}

ReviewEscalation refuse() {
  return [](Session&, std::string_view) { return std::optional<std::string>(); };
}

// Allows one escalation, as routing does within a turn.
ReviewEscalation once(int& asked) {
  return [&asked](Session&, std::string_view cause) -> std::optional<std::string> {
    EXPECT_EQ(cause, "reviewer blockers");
    return ++asked == 1 ? std::optional<std::string>("强模型 strong") : std::nullopt;
  };
}

TEST(ReviewerReply, ReadsTheVerdictsAndSignsTheBlockers) {
  const auto pass = read_review_outcome(R"({"verdict":"pass","headline":"看起来不错","review":"ok"})");
  EXPECT_EQ(pass.verdict, ReviewVerdict::Pass);
  EXPECT_EQ(pass.headline, "看起来不错");
  const auto fenced = read_review_outcome("```json\n{\"verdict\":\"needs_user\",\"headline\":\"h\"}\n```");
  EXPECT_EQ(fenced.verdict, ReviewVerdict::NeedsUser);
  EXPECT_EQ(read_review_outcome("not json").verdict, ReviewVerdict::Unavailable);
  EXPECT_EQ(read_review_outcome(R"({"verdict":"maybe"})").verdict, ReviewVerdict::Unavailable);
  const auto a = blockers("h", {"空指针", "越界"});
  const auto b = blockers("h2", {"越界", "空指针"});
  EXPECT_EQ(a.blocker_signature, b.blocker_signature);
  EXPECT_NE(a.blocker_signature, blockers("h", {"越界"}).blocker_signature);
  EXPECT_THAT(a.repair_prompt, HasSubstr("- 空指针"));
}

TEST(ReviewerReply, BlockingFindingsJoinTheBlockersAndTheSummaryStandsIn) {
  const auto outcome = read_review_outcome(R"({"verdict":"fail","summary":"登录有漏洞",
    "findings":[{"issue":"未判空","file":"src/lib.rs","line":42,"fix":"加判空","severity":"high"},
                {"issue":"命名","file":"src/a.rs","severity":"low"},{"file":"no issue"}],
    "acceptance":[{"id":"A1","status":"unmet"},{"id":7}]})");
  EXPECT_EQ(outcome.verdict, ReviewVerdict::Blockers);
  EXPECT_EQ(outcome.review, "登录有漏洞");
  ASSERT_EQ(outcome.findings.size(), 2u);
  ASSERT_EQ(outcome.acceptance.size(), 1u);
  EXPECT_EQ(outcome.acceptance[0].status, "unmet");
  EXPECT_THAT(outcome.repair_prompt, HasSubstr("- src/lib.rs:42 未判空（修复：加判空）"));
  EXPECT_THAT(outcome.repair_prompt, ::testing::Not(HasSubstr("命名")));
  EXPECT_EQ(read_review_outcome(R"({"verdict":"pass","review":"r","summary":"s"})").review, "r");
}

TEST(ReviewerHooks, ThreeDifferentBlockerSetsRetryTwiceThenStopAtTheLimit) {
  Session session;
  const auto first = handle_review_outcome(session, blockers("A", {"a"}), 3, refuse());
  const auto second = handle_review_outcome(session, blockers("B", {"b"}), 3, refuse());
  const auto third = handle_review_outcome(session, blockers("C", {"c"}), 3, refuse());
  EXPECT_EQ(first.kind, ReviewDecision::Kind::Retry);
  EXPECT_EQ(first.text, blockers("A", {"a"}).repair_prompt);
  EXPECT_EQ(second.kind, ReviewDecision::Kind::Retry);
  EXPECT_EQ(third, (ReviewDecision{ReviewDecision::Kind::Stopped, "已达 reviewer 尝试上限 3"}));
  EXPECT_THAT(notices(session), ElementsAre("❌ A（第 1/3 次）\n已回灌模型修复。", "❌ B（第 2/3 次）\n已回灌模型修复。",
                                            "⏹ C：细节\n已停止自动修复（已达 reviewer 尝试上限 3）。请人工决定：继续修复、回滚"
                                            "检查点，或调整 reviewer / DoD 配置。"));
  EXPECT_TRUE(session.reviewer.stopped);
  EXPECT_TRUE(session.reviewer.repair_stopped);
  EXPECT_EQ(session.reviewer.attempts, 3u);
}

TEST(ReviewerHooks, TheSameBlockersTwiceEscalateOnceThenStop) {
  Session session;
  int asked = 0;
  EXPECT_EQ(handle_review_outcome(session, blockers("A", {"x"}), 5, once(asked)).kind, ReviewDecision::Kind::Retry);
  const auto escalated = handle_review_outcome(session, blockers("A", {"x"}), 5, once(asked));
  EXPECT_EQ(escalated.kind, ReviewDecision::Kind::Retry);
  EXPECT_THAT(escalated.text, HasSubstr("系统已自动升级模型/推理强度（每回合最多一次）"));
  EXPECT_TRUE(session.reviewer.escalated);
  EXPECT_EQ(notices(session).back(), "⬆️ 同一批 blocker 连续 2 次，已升级到强模型 strong再重审一次。");
  const auto stopped = handle_review_outcome(session, blockers("A", {"x"}), 5, once(asked));
  EXPECT_EQ(stopped, (ReviewDecision{ReviewDecision::Kind::Stopped, "同一批 blocker 连续 2 次"}));
  EXPECT_EQ(asked, 2);
}

TEST(ReviewerHooks, PassWarnAndUserDecision) {
  Session session;
  const auto pass = read_review_outcome(R"({"verdict":"pass","headline":"改动正确","review":"测试覆盖了边界"})");
  EXPECT_EQ(handle_review_outcome(session, pass, 3, refuse()).kind, ReviewDecision::Kind::Passed);
  EXPECT_EQ(notices(session).back(), "✅ 改动正确");
  EXPECT_TRUE(session.reviewer.passed);

  session.execution_plan = tasks::ExecutionPlan{};
  session.execution_plan->steps.resize(2);
  session.execution_plan->steps[0].step_id = 1;
  session.execution_plan->steps[1].step_id = 2;
  handle_review_outcome(session, pass, 3, refuse());
  ASSERT_EQ(session.execution_plan->evidence[2].size(), 1u);  // no step in progress: the last
  EXPECT_EQ(session.execution_plan->evidence[2][0].kind, "review");
  EXPECT_EQ(session.execution_plan->evidence[2][0].summary, "改动正确：测试覆盖了边界");

  const auto warned = handle_review_outcome(session, read_review_outcome("garbage"), 3, refuse());
  EXPECT_EQ(warned.kind, ReviewDecision::Kind::Warned);
  EXPECT_TRUE(session.reviewer.unavailable);
  EXPECT_EQ(session.reviewer.attempts, 2u);  // not counted
  const auto user = handle_review_outcome(session, read_review_outcome(R"({"verdict":"needs_user","headline":"h"})"),
                                          3, refuse());
  EXPECT_EQ(user, (ReviewDecision{ReviewDecision::Kind::Stopped, "reviewer 需要用户决定"}));
  reset_reviewer_state(session);
  EXPECT_EQ(session.reviewer, ReviewerState{});
}

TEST(ReviewerHooks, TheSystemPromptEndsWithTheReadOnlyInstruction) {
  Session session;
  const auto prompt = reviewer_system_prompt(session);
  EXPECT_THAT(prompt, ::testing::EndsWith("没有阻断问题就返回 pass。"));
  EXPECT_THAT(prompt, HasSubstr("\n\n本次是单次只读审查：不要调用任何工具"));
}

struct ReviewerRequestFixture : ::testing::Test {
  http::testing::ScriptedHttpServer server;
  Session session;
  void SetUp() override {
    session.config = testing::loopback_config(server);
    session.event_cancel = base::make_cancel_flag();
  }
  static std::string completion(const std::string& content) {
    return nlohmann::json{{"choices", {{{"index", 0},
                                        {"message", {{"role", "assistant"}, {"content", content}}},
                                        {"finish_reason", "stop"}}}},
                          {"usage", {{"prompt_tokens", 5}, {"completion_tokens", 3}, {"total_tokens", 8}}}}
        .dump();
  }
  // A turn that wrote src/login.rs, under completion criteria that ask the reviewer (at most 3
  // attempts).
  void review_a_written_file() {
    auto& criteria = session.config.task.completion_criteria;
    criteria.level = config::DodLevel::High;
    criteria.reviewer = config::ReviewerMode::High;
    criteria.reviewer_max_attempts = 3;
    session.event_cancel.reset();
    session.conversation_id = "c1";
    session.mutable_history().push_back(chat::text_message("user", "修复登录"));
    session.current_user_text = "修复登录";
    session.turn_tracking.evidence.written_files = {"src/login.rs"};
  }
  ModelStepResult run_turn() {
    TurnRequest request;
    request.config = session.config;
    return run_turn_with_context_retry(session, request, "assistant", std::nullopt, std::nullopt,
                                       [](const TurnEvent&) {}, base::make_cancel_flag(), testing::direct_transport());
  }
  // A clock that moves `step` on every reading, with waits of 1 ms.
  static ReviewerWaitClock fast_clock(std::shared_ptr<std::atomic<int>> readings,
                                      std::function<void(int)> on_reading = {}) {
    ReviewerWaitClock clock;
    clock.slice = std::chrono::milliseconds(1);
    clock.now = [readings, on_reading] {
      const int n = (*readings)++;
      if (on_reading) on_reading(n);
      return std::chrono::steady_clock::time_point(std::chrono::seconds(2 * n));
    };
    return clock;
  }
};

TEST_F(ReviewerRequestFixture, TheReviewersReplyComesBackFromTheLoopbackProvider) {
  server.push(http::testing::ScriptedResponse::json(200, completion(R"({"verdict":"pass","headline":"好"})")));
  auto reply = run_reviewer_request(session, reviewer_system_prompt(session), {chat::text_message("user", "审查")}, {},
                                    testing::direct_transport());
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(read_review_outcome(*reply).verdict, ReviewVerdict::Pass);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_THAT(server.requests()[0].body, HasSubstr("本次是单次只读审查"));
}

// The review thread's body: a refused request comes back as the error flag with the provider's
// text; a waiter that already gave up (its end dropped) leaves the thread to end quietly.
TEST_F(ReviewerRequestFixture, TheReviewCallSendsTheErrorOrTheReplyAndEndsAlone) {
  server.push(http::testing::ScriptedResponse::json(401, R"({"error":{"message":"bad key"}})"));
  auto channel = std::make_shared<base::Channel<ReviewerCallOutcome>>();
  run_reviewer_call(session.config, channel, std::nullopt, "p", {chat::text_message("user", "审查")},
                    nlohmann::json::array(), testing::direct_transport());
  auto refused = channel->receive();
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->error);
  EXPECT_FALSE(refused->text.empty());
  EXPECT_THAT(refused->text, HasSubstr("401"));

  server.push(http::testing::ScriptedResponse::json(200, completion("好")));
  auto unread = std::make_shared<base::Channel<ReviewerCallOutcome>>();
  std::thread worker([config = session.config, unread]() mutable {
    run_reviewer_call(std::move(config), std::move(unread), std::nullopt, "p", {chat::text_message("user", "x")},
                      nlohmann::json::array(), testing::direct_transport());
  });
  unread.reset();  // the waiter is gone before the answer
  worker.join();
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(ReviewerRequestFixture, AWorkerThatNeverAnswersTimesOutAfter180Seconds) {
  auto gate = std::make_shared<http::testing::Gate>();
  auto never = http::testing::ScriptedResponse::json(200, completion("{}"));
  never.before_head.push_back(http::testing::WaitFor{gate});
  server.push(never);
  auto readings = std::make_shared<std::atomic<int>>(0);
  auto reply = run_reviewer_request(session, "p", {chat::text_message("user", "x")}, fast_clock(readings),
                                    testing::direct_transport());
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "reviewer API 超时（180 秒）");
  EXPECT_EQ(*readings, 1 + 90);  // the start, then one reading per 2-second slice
  gate->open();
}

TEST_F(ReviewerRequestFixture, ACancelDuringTheWaitEndsWithinOneSlice) {
  auto gate = std::make_shared<http::testing::Gate>();
  auto never = http::testing::ScriptedResponse::json(200, completion("{}"));
  never.before_head.push_back(http::testing::WaitFor{gate});
  server.push(never);
  auto readings = std::make_shared<std::atomic<int>>(0);
  auto cancel = session.event_cancel;
  auto reply = run_reviewer_request(session, "p", {chat::text_message("user", "x")},
                                    fast_clock(readings, [cancel](int n) {
                                      if (n == 5) cancel->store(true);
                                    }),
                                    testing::direct_transport());
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "用户中止");
  EXPECT_EQ(*readings, 6);  // no slice waited after the cancel
  gate->open();
  cancel->store(true);
  EXPECT_EQ(run_reviewer_request(session, "p", {}).error(), "用户中止");
}

// The response step: a reply after a write goes to the reviewer, whose blockers send the work
// back to the model once; the second reply passes.
TEST_F(ReviewerRequestFixture, TheResponseStepSendsTheWorkBackUntilTheReviewerPasses) {
  review_a_written_file();
  server.push(testing::text_reply("完成"));
  server.push(http::testing::ScriptedResponse::json(
      200, completion(R"({"verdict":"blockers","headline":"缺少空密码检查","blockers":["空密码可登录"]})")));
  server.push(testing::text_reply("修好了"));
  server.push(http::testing::ScriptedResponse::json(200, completion(R"({"verdict":"pass","headline":"修复正确"})")));
  auto result = run_turn();
  ASSERT_TRUE(result) << provider::fmt_api_error(result.error());
  EXPECT_EQ(*result, "修好了");
  ASSERT_EQ(server.requests().size(), 4u);
  EXPECT_THAT(server.requests()[1].body, HasSubstr("src/login.rs"));
  EXPECT_THAT(server.requests()[2].body, HasSubstr("空密码可登录"));
  std::vector<std::string> texts = notices(session);
  EXPECT_THAT(texts, ::testing::Contains("❌ 缺少空密码检查（第 1/3 次）\n已回灌模型修复。"));
  EXPECT_THAT(texts, ::testing::Contains("✅ 修复正确"));
  EXPECT_TRUE(session.reviewer.passed);
}

// Three different blocker sets with an attempt limit of 3: the work goes back twice, and the third
// review stops the repair (this configuration has no stronger model to escalate to); each review's
// headline also goes to the turn's chat.
TEST_F(ReviewerRequestFixture, TheResponseStepStopsAtTheAttemptLimit) {
  review_a_written_file();
  std::vector<std::string> chat_lines;
  session.remote_source_present = true;
  session.remote_sink = [&](std::string_view text, std::string_view) { chat_lines.emplace_back(text); };
  for (const char* blocker : {"A", "B", "C"}) {
    server.push(testing::text_reply(std::string("回复 ") + blocker));
    server.push(http::testing::ScriptedResponse::json(
        200, completion(nlohmann::json{{"verdict", "blockers"}, {"headline", std::string("问题 ") + blocker},
                                       {"review", "细节"}, {"blockers", {blocker}}}
                            .dump())));
  }
  auto result = run_turn();
  ASSERT_TRUE(result) << provider::fmt_api_error(result.error());
  EXPECT_EQ(*result, "回复 C");
  EXPECT_EQ(server.requests().size(), 6u);
  const auto texts = notices(session);
  EXPECT_THAT(texts, ::testing::Contains("❌ 问题 A（第 1/3 次）\n已回灌模型修复。"));
  EXPECT_THAT(texts, ::testing::Contains("❌ 问题 B（第 2/3 次）\n已回灌模型修复。"));
  EXPECT_THAT(texts, ::testing::Contains("⏹ 问题 C：细节\n已停止自动修复（已达 reviewer 尝试上限 3）。请人工决定：继续修复、回滚"
                                         "检查点，或调整 reviewer / DoD 配置。"));
  EXPECT_TRUE(session.reviewer.repair_stopped);
  EXPECT_THAT(chat_lines, ElementsAre("🤖 问题 A", "🤖 问题 B", "🤖 问题 C"));
}

}  // namespace
}  // namespace zelt::session
