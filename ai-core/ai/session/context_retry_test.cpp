#include "ai/session/context_retry.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/log_lines_testing.hpp"
#include "ai/session/context_budget.hpp"
#include "ai/session/context_relief.hpp"
#include "ai/session/context_testing.hpp"
#include "ai/session/message_text.hpp"
#include "ai/session/provider_testing.hpp"
#include "ai/session/session.hpp"
#include "base/http/testing/scripted_http_server.hpp"

namespace zelt::session {
namespace {

using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;

ScriptedResponse overflow() {
  return ScriptedResponse::json(400, R"({"error":{"message":"This model's maximum context length is 8192 tokens"}})");
}
ScriptedResponse answer(const std::string& text) {
  nlohmann::json body = {{"choices", {{{"index", 0},
                                       {"message", {{"role", "assistant"}, {"content", text}}},
                                       {"finish_reason", "stop"}}}}};
  return ScriptedResponse::json(200, body.dump());
}

constexpr std::string_view kFinalTail =
    "。当前单轮请求本身已超出模型窗口（连摘要+当前消息都装不下）——请缩短本条消息，或改用窗口更大的模型。";

struct EscalationFixture : ::testing::Test {
  ScriptedHttpServer server;
  Session session;
  std::shared_ptr<testing::RecordingMemory> memory = std::make_shared<testing::RecordingMemory>();

  void SetUp() override {
    session.services = memory;
    session.conversation_id = "overflow";
    session.config = testing::loopback_config(server);
    session.config.api_profiles[0].context_window_tokens = 100000;
    session.config.memory.enabled = false;
    // Threshold 80000 − 4096: the rounds trim to 43373 and 21686.
    session.context_state.fixed_prompt_tokens = 4096;
  }
  provider::FailoverResult escalate() {
    OverflowRequest request{session.config, std::nullopt, "system", "assistant", testing::direct_transport()};
    return escalate_context_overflow(session, request);
  }
  void turn(std::string question, std::size_t chars) {
    auto& h = session.mutable_history();
    const std::string id = "c" + std::to_string(h.size());
    auto call = chat::text_message("assistant", "");
    call.tool_calls = std::vector<chat::ToolCall>{{id, "function", {"read_file", "{}", {}}}};
    auto result = chat::text_message("tool", std::string(chars, 'r'));
    result.tool_call_id = id;
    result.name = "read_file";
    h.push_back(chat::text_message("user", std::move(question)));
    h.push_back(call);
    h.push_back(result);
    h.push_back(chat::text_message("assistant", "好的"));
  }
};

// About 28500 tokens: round 2 (43373) frees nothing and is skipped; round 3 (21686) cuts the old
// results and its request gets the answer.
TEST_F(EscalationFixture, ARoundWithoutProgressIsSkippedAndTheNextStillRuns) {
  turn("q1", 60000);
  turn("q2", 60000);
  for (int i = 3; i <= 6; ++i) turn("q" + std::to_string(i), 10);
  server.push(overflow());
  server.push(answer("终于装下了"));
  config::testing::LogLines lines;
  const auto before = estimate_tokens(session.history());
  auto reply = escalate();
  ASSERT_TRUE(reply) << provider::fmt_api_error(reply.error());
  EXPECT_EQ(reply->result.content, "终于装下了");
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(lines.count("裁剪无进展，跳过本档重试"), 1u);
  EXPECT_EQ(lines.count("上下文超限，升级裁剪后重试 (1/3)"), 1u);
  EXPECT_EQ(session.usage.ledger.memory_tokens_saved, before - estimate_tokens(session.history()));
}

TEST_F(EscalationFixture, ARateLimitInTheFirstRoundComesBackUnchanged) {
  turn("q1", 60000);
  const auto history = session.history();
  server.push(ScriptedResponse::json(429, R"({"error":{"message":"slow down"}})"));
  auto reply = escalate();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, provider::ApiError::Kind::RateLimited) << provider::fmt_api_error(reply.error());
  EXPECT_EQ(session.history(), history);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(EscalationFixture, AOneMessageHistoryEndsWithTheFinalError) {
  session.mutable_history().push_back(chat::text_message("user", std::string(1000, 'u')));
  for (int i = 0; i < 4; ++i) server.push(overflow());
  auto reply = escalate();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, provider::ApiError::Kind::ContextOverflow);
  EXPECT_TRUE(reply.error().message.starts_with("上下文仍超出模型上限（")) << reply.error().message;
  EXPECT_TRUE(reply.error().message.ends_with(kFinalTail));
  EXPECT_NE(reply.error().message.find("maximum context length"), std::string::npos);
  EXPECT_EQ(server.requests().size(), 1u) << "no trimming made progress, nothing was collapsed";
  EXPECT_EQ(session.history().size(), 1u);
}

// The hard drop does not help, so the conversation collapses to the summary message, the plain
// reply before the last user message and that message.
TEST_F(EscalationFixture, ACollapseKeepsThePlainReplyAndStartsWithTheSummary) {
  session.config.enabled = true;
  session.config.memory.enabled = true;
  auto& h = session.mutable_history();
  h = {chat::text_message("user", std::string(3000, 'a')), chat::text_message("assistant", std::string(3000, 'b')),
       chat::text_message("user", "q2"), chat::text_message("assistant", "a2"), chat::text_message("user", "q3")};
  session.conversation.rolling_summary = "早先的摘要";
  server.push(overflow());  // round 1
  server.push(overflow());  // after the hard drop
  server.push(answer("好"));  // after the collapse
  auto reply = escalate();
  ASSERT_TRUE(reply) << provider::fmt_api_error(reply.error());
  EXPECT_EQ(server.requests().size(), 3u);
  ASSERT_EQ(session.history().size(), 3u);
  EXPECT_TRUE(session.history()[0].content_text()->starts_with(kCollapseSummaryLead));
  EXPECT_NE(session.history()[0].content_text()->find("早先的摘要"), std::string::npos);
  EXPECT_EQ(*session.history()[1].content_text(), "a2");
  EXPECT_EQ(*session.history()[2].content_text(), "q3");
  EXPECT_EQ(session.ui_messages().back().text,
            "🔁 上下文超限且裁剪已到极限，已就地开新话题：保留摘要与当前任务（丢弃 1 条历史消息，已提炼进记忆库）");
  ASSERT_FALSE(session.conversation.summary_chunks.empty());
  EXPECT_EQ(session.conversation.summary_chunks.back().messages, 1u);
  EXPECT_EQ(memory->distillations, 2u) << "the hard drop and the collapse";
}

// The collapse alone: the summary message only when the rolling summary is not blank; nothing to
// drop leaves the list as it was.
TEST_F(EscalationFixture, TheCollapseStartsWithTheSummaryOnlyWhenThereIsOne) {
  const History list{chat::text_message("user", "q1"), chat::text_message("assistant", "a1"),
                     chat::text_message("user", "q2"), chat::text_message("assistant", "a2"),
                     chat::text_message("user", "q3")};
  const struct {
    const char* summary;
    std::vector<std::string> expected;
  } cases[] = {{"", {"a2", "q3"}}, {"  \n", {"a2", "q3"}}, {"摘要", {std::string(kCollapseSummaryLead) + "摘要", "a2", "q3"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.summary);
    session.mutable_history() = list;
    session.conversation.rolling_summary = c.summary;
    ASSERT_TRUE(collapse_to_summary(session));
    std::vector<std::string> texts;
    for (const auto& m : session.history()) texts.push_back(*m.content_text());
    EXPECT_EQ(texts, c.expected);
    EXPECT_EQ(session.conversation.summary_chunks.back().messages, 3u);
    EXPECT_EQ(session.conversation.summary_chunks.back().mode, "extractive");
  }
  const History lone{chat::text_message("user", "only")};
  session.mutable_history() = lone;
  EXPECT_FALSE(collapse_to_summary(session));
  EXPECT_EQ(session.history(), lone);
  const History no_user{chat::text_message("assistant", "a"), chat::text_message("assistant", "b")};
  session.mutable_history() = no_user;
  EXPECT_FALSE(collapse_to_summary(session));
  EXPECT_EQ(session.history(), no_user);
}

// The whole step: a long history is compacted before the request; the provider answers the
// first request with an overflow and the ladder's next request gets the reply.
TEST_F(EscalationFixture, ATurnCompactsALongHistoryAndRetriesAnOverflow) {
  session.config.memory.enabled = true;
  session.config.memory.compact_water_tokens = 1000;
  session.config.api_profiles[0].context_window_tokens = 8192;
  session.conversation.turn_count = 20;
  for (int i = 1; i <= 12; ++i) turn("q" + std::to_string(i), 2000);
  session.mutable_history().push_back(chat::text_message("user", "现在总结一下"));
  const auto before = session.history().size();
  server.push(ScriptedResponse::json(400, R"({"error":{"message":"prompt is too long"}})"));
  server.push(testing::text_reply("总结好了"));
  TurnRequest request;
  request.config = session.config;
  std::vector<TurnEvent> events;
  auto reply = run_turn_with_context_retry(session, request, "assistant", std::nullopt, std::nullopt,
                                           [&](const TurnEvent& e) { events.push_back(e); }, base::make_cancel_flag(),
                                           testing::direct_transport());
  ASSERT_TRUE(reply) << provider::fmt_api_error(reply.error());
  EXPECT_EQ(*reply, "总结好了");
  ASSERT_EQ(server.requests().size(), 2u);
  ASSERT_FALSE(session.conversation.summary_chunks.empty());
  const auto first = nlohmann::json::parse(server.requests()[0].body).at("messages");
  EXPECT_LT(first.size(), before) << "compacted before the first request";
  EXPECT_FALSE(session.conversation.rolling_summary.empty());
  EXPECT_EQ(*session.history().back().content_text(), "总结好了");
  // The fixed prompt of the requests was kept for the next budgets.
  ASSERT_TRUE(session.context_state.fixed_prompt_tokens);
  EXPECT_EQ(*session.context_state.fixed_prompt_tokens, estimate_fixed_prompt_tokens(session));
}

// Over the budget (3276 on an 8192 window) the request preparation relieves the history before
// it is copied for the request.
TEST_F(EscalationFixture, AHistoryOverItsBudgetIsRelievedBeforeTheRequest) {
  session.config.api_profiles[0].context_window_tokens = 8192;
  for (int i = 1; i <= 6; ++i) turn("q" + std::to_string(i), 20000);
  ASSERT_EQ(history_token_budget(session), 3276u);
  const auto before = estimate_tokens(session.history());
  TurnRequest request;
  request.config = session.config;
  config::testing::LogLines lines;
  const auto context = assemble_turn_context(session, request, "assistant");
  // The old results were cut to 12000 first; the estimate logged is what was left then.
  EXPECT_EQ(lines.count("上下文预算触发: 估算 "), 1u);
  EXPECT_EQ(lines.count(" > 目标 3276 tokens，释放压力"), 1u);
  EXPECT_LE(estimate_tokens(session.history()), 3276u);
  EXPECT_LT(estimate_tokens(context.messages), before);
}

// The kept fixed-prompt estimate only grows.
TEST_F(EscalationFixture, TheFixedPromptEstimateNeverShrinks) {
  session.mutable_history().push_back(chat::text_message("user", "你好"));
  TurnRequest request;
  request.config = session.config;
  session.context_state.fixed_prompt_tokens = 999999;
  assemble_turn_context(session, request, "assistant");
  EXPECT_EQ(session.context_state.fixed_prompt_tokens, 999999u);
  session.context_state.fixed_prompt_tokens.reset();
  assemble_turn_context(session, request, "assistant");
  ASSERT_TRUE(session.context_state.fixed_prompt_tokens);
  EXPECT_GT(*session.context_state.fixed_prompt_tokens, 0u);
}

}  // namespace
}  // namespace zelt::session
