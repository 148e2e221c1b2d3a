#include "ai/provider/routing/correction_check.hpp"

#include <atomic>

#include <gtest/gtest.h>

#include "ai/provider/provider_client_testing.hpp"
#include "ai/provider/provider_log.hpp"
#include "base/http/testing/scripted_http_server.hpp"

namespace zelt::provider {
namespace {

CompletionResult reply_text(std::string text) {
  CompletionResult result;
  result.content = std::move(text);
  return result;
}

TEST(CorrectionCheck, BlankMessagesAreUndecidedWithoutARequest) {
  std::atomic<int> calls = 0;
  const CorrectionCompletion complete = [&](const config::AiConfig&, std::string_view, const std::vector<ChatMessage>&)
      -> std::expected<CompletionResult, ApiError> {
    ++calls;
    return reply_text(R"({"correction":true,"confidence":0.9})");
  };
  for (const auto& [first, second] : std::vector<std::pair<std::string, std::string>>{{"   ", "改成周五"}, {"发给张三", "\u3000\n"}, {"", ""}}) {
    SCOPED_TRACE(first + "|" + second);
    EXPECT_EQ(judge_correction_with_timeout({}, first, second, complete), (CorrectionJudgement{2, 0.0f}));
  }
  EXPECT_EQ(calls.load(), 0);
}

TEST(CorrectionCheck, AnAnswerWithinTheWaitGivesItsVerdict) {
  struct Case {
    std::string reply;
    CorrectionJudgement expected;
  };
  const std::vector<Case> cases{{R"({"correction":true,"confidence":0.8})", {1, 0.8f}},
                                {R"({"correction":false,"confidence":0.3})", {0, 0.3f}},
                                {"no verdict here", {2, 0.0f}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    const CorrectionCompletion complete = [&](const config::AiConfig&, std::string_view,
                                              const std::vector<ChatMessage>&) -> std::expected<CompletionResult, ApiError> {
      return reply_text(c.reply);
    };
    EXPECT_EQ(judge_correction_with_timeout({}, "a", "b", complete, std::chrono::seconds(30)), c.expected);
  }
}

// A loopback provider that answers only after the check has stopped waiting.
TEST(CorrectionCheck, AModelAnsweringLateIsUndecidedAndItsAnswerIsDropped) {
  ScopedLogCapture log;
  http::testing::ScriptedHttpServer server;
  auto gate = std::make_shared<http::testing::Gate>();
  auto late = http::testing::ScriptedResponse::json(
      200, R"({"choices":[{"message":{"role":"assistant","content":"{\"correction\":true,\"confidence\":0.95}"},)"
           R"("finish_reason":"stop"}],"usage":{"prompt_tokens":5,"completion_tokens":3,"total_tokens":8}})");
  late.before_head.push_back(http::testing::WaitFor{gate});
  server.push(std::move(late));
  const config::AiConfig cfg = client_testing::loopback_config(server);
  // Tells the test when the detached request has ended, so nothing outlives the server.
  auto finished = std::make_shared<base::Channel<std::optional<CorrectionVerdict>>>();
  const auto inner = failover_correction_completion(client_testing::direct_transport());
  const CorrectionCompletion complete = [inner, finished](const config::AiConfig& c, std::string_view system,
                                                          const std::vector<ChatMessage>& messages) {
    auto result = inner(c, system, messages);
    finished->send(std::nullopt);
    return result;
  };

  EXPECT_EQ(judge_correction_with_timeout(cfg, "发给张三", "不对，发给李四", complete), (CorrectionJudgement{2, 0.0f}));
  ASSERT_TRUE(server.wait_for_requests(1, std::chrono::seconds(10)));
  gate->open();
  EXPECT_TRUE(finished->receive_for(std::chrono::seconds(10)).has_value());
}

}  // namespace
}  // namespace zelt::provider
