#include "ai/provider/routing/correction_classifier.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "ai/provider/provider_client_testing.hpp"
#include "ai/provider/routing/correction_check.hpp"
#include "ai/provider/provider_log.hpp"
#include "base/http/testing/scripted_http_server.hpp"

namespace zelt::provider {
namespace {

TEST(CorrectionClassifier, ReadsTheVerdictBetweenTheOuterBraces) {
  const struct {
    std::string reply;
    std::optional<CorrectionVerdict> verdict;
  } cases[] = {
      {"Sure! {\"correction\": true, \"confidence\": 0.93} hope that helps", CorrectionVerdict{true, 0.93f}},
      {"  {\"correction\":false,\"confidence\":0.2,\"why\":\"new task\"}\n", CorrectionVerdict{false, 0.2f}},
      {"{\"correction\":true,\"confidence\":1.7}", CorrectionVerdict{true, 1.0f}},
      {"{\"correction\":true,\"confidence\":-0.2}", CorrectionVerdict{true, 0.0f}},
      {"{\"correction\":true,\"confidence\":1}", CorrectionVerdict{true, 1.0f}},
      {"no json here", std::nullopt},
      {"} then {", std::nullopt},
      {"{\"correction\":true,\"confidence\":0.9}{\"correction\":false,\"confidence\":0.1}", std::nullopt},
      {"{\"correction\":\"yes\",\"confidence\":0.9}", std::nullopt},
      {"{\"correction\":true}", CorrectionVerdict{true, 0.0f}},
      {"{\"correction\":true,\"confidence\":0.7}", CorrectionVerdict{true, 0.7f}},
      {"```json\n{\"correction\": true, \"confidence\": 0.93}\n```", CorrectionVerdict{true, 0.93f}},
      {"{\"correction\":true,\"confidence\":-2}", CorrectionVerdict{true, 0.0f}},
      {"{\"correction\":true,\"confidence\":\"0.9\"}", std::nullopt},
      {"{\"correction\":true,\"correction\":true,\"confidence\":0.9}", std::nullopt},
      {"{\"confidence\":0.9}", std::nullopt},
      {"{\"correction\":true,\"confidence\":9e-1}", CorrectionVerdict{true, 0.9f}},
      {"{\"correction\":true,\"confidence\":\"high\"}", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(parse_correction_verdict(c.reply), c.verdict);
  }
}

TEST(CorrectionClassifier, TheRawVerdictRecordInBothForms) {
  EXPECT_EQ(deserialize_raw_verdict("[false]").value(), (RawVerdict{false, 0.0f}));
  EXPECT_EQ(deserialize_raw_verdict("[true, 0.8]").value(), (RawVerdict{true, 0.8f}));
  const struct {
    const char* text;
    const char* error;
  } refused[] = {
      {"[false, 0.8, 1]", "trailing characters at line 1 column 14"},
      {"[]", "invalid length 0, expected struct RawVerdict with 2 elements at line 1 column 2"},
      {"{}", "missing field `correction` at line 1 column 2"},
      {R"({"correction":true,"confidence":1,"confidence":1})", "duplicate field `confidence` at line 1 column 46"},
      {"true", "invalid type: boolean `true`, expected struct RawVerdict at line 1 column 4"},
      {R"({"correction":"yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 19"},
      {R"({"correction":true,"confidence":null})", "invalid type: null, expected f32 at line 1 column 36"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    const auto read = deserialize_raw_verdict(c.text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, c.error);
  }
  // Through the reply reader: the array form has no braces, so a reply of one gives no verdict.
  EXPECT_FALSE(parse_correction_verdict("[false]").has_value());
}

TEST(CorrectionClassifier, ClipsToSixHundredCharactersAfterTrimming) {
  const std::string six_hundred(600, 'x');
  const std::string wide = std::string(600, 'a').replace(0, 1, "改");
  const struct {
    std::string text;
    std::string clipped;
  } cases[] = {
      {six_hundred, six_hundred},
      {six_hundred + "y", six_hundred + "…"},
      {" \n\t" + six_hundred + "\n  ", six_hundred},
      {wide + "尾", wide + "…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    EXPECT_EQ(clip_correction_text(c.text), c.clipped);
  }
}

struct RecordedCall {
  std::string system;
  std::vector<ChatMessage> messages;
};

TEST(CorrectionClassifier, SendsOneUserMessageWithTheFixedPromptAndReadsTheReply) {
  RecordedCall call;
  const CorrectionCompletion complete = [&](const config::AiConfig&, std::string_view system,
                                            const std::vector<ChatMessage>& messages) {
    call = {std::string(system), messages};
    CompletionResult r;
    r.content = "{\"correction\":true,\"confidence\":0.8}";
    return std::expected<CompletionResult, ApiError>(r);
  };
  const auto verdict = classify_correction(config::AiConfig{}, "  明天下午三点开会\n", "改成四点", complete);
  EXPECT_EQ(verdict, (CorrectionVerdict{true, 0.8f}));
  EXPECT_EQ(call.system, kCorrectionSystemPrompt);
  ASSERT_EQ(call.messages.size(), 1u);
  const ChatMessage& m = call.messages[0];
  EXPECT_EQ(m.role, "user");
  EXPECT_FALSE(m.tool_calls || m.tool_call_id || m.name || m.reasoning_content);
  ASSERT_NE(m.content_text(), nullptr);
  EXPECT_EQ(*m.content_text(),
            "Decide whether the SECOND message is correcting the FIRST one (a time, recipient, path, amount, title or "
            "typo), rather than starting a new task.\n"
            "FIRST:\n明天下午三点开会\nSECOND:\n改成四点\n\n"
            "Output: {\"correction\":true|false,\"confidence\":0.0-1.0}");
}

TEST(CorrectionClassifier, FailedCallOrReplyWithoutTextGivesNoVerdictAndNoLogLine) {
  ScopedLogCapture log;
  const CorrectionCompletion failing = [](const config::AiConfig&, std::string_view, const std::vector<ChatMessage>&) {
    return std::expected<CompletionResult, ApiError>(std::unexpect, ApiError::network("down"));
  };
  const CorrectionCompletion empty = [](const config::AiConfig&, std::string_view, const std::vector<ChatMessage>&) {
    return std::expected<CompletionResult, ApiError>(CompletionResult{});
  };
  EXPECT_EQ(classify_correction(config::AiConfig{}, "a", "b", failing), std::nullopt);
  EXPECT_EQ(classify_correction(config::AiConfig{}, "a", "b", empty), std::nullopt);
  EXPECT_TRUE(log.lines().empty());
}

TEST(CorrectionClassifier, ThreadSendsItsVerdictOnceAndIgnoresAReceiverThatGaveUp) {
  auto reply = std::make_shared<CorrectionVerdictChannel>();
  const CorrectionCompletion complete = [](const config::AiConfig&, std::string_view, const std::vector<ChatMessage>&) {
    CompletionResult r;
    r.content = "{\"correction\":false,\"confidence\":0.4}";
    return std::expected<CompletionResult, ApiError>(r);
  };
  std::thread(run_correction_classifier, CorrectionJob{config::AiConfig{}, "a", "b", complete, reply}).join();
  const auto got = reply->receive_for(std::chrono::seconds(1));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, (CorrectionVerdict{false, 0.4f}));

  auto gone = std::make_shared<CorrectionVerdictChannel>();
  gone->close();
  std::thread(run_correction_classifier, CorrectionJob{config::AiConfig{}, "a", "b", complete, gone}).join();
  EXPECT_FALSE(gone->try_receive().has_value());
}

}  // namespace
}  // namespace zelt::provider

namespace zelt::provider {
namespace {

// The whole road: the failover chain and the OpenAI-compatible client against a loopback server.
TEST(CorrectionClassifierEndToEnd, AsksTheConfiguredProfileAndReadsItsAnswer) {
  ScopedLogCapture log;  // the chain's own lines stay out of the log
  http::testing::ScriptedHttpServer server;
  server.push(http::testing::ScriptedResponse::json(
      200, R"({"choices":[{"message":{"role":"assistant","content":"{\"correction\":true,\"confidence\":0.75}"},)"
           R"("finish_reason":"stop"}],"usage":{"prompt_tokens":5,"completion_tokens":3,"total_tokens":8}})"));
  const config::AiConfig cfg = client_testing::loopback_config(server);
  const auto complete = failover_correction_completion(client_testing::direct_transport());
  EXPECT_EQ(classify_correction(cfg, "发给张三", "不对，发给李四", complete), (CorrectionVerdict{true, 0.75f}));
  ASSERT_EQ(server.requests().size(), 1u);
  const auto body = nlohmann::json::parse(server.requests()[0].body);
  const std::string sent = body["messages"].dump();
  EXPECT_NE(sent.find(kCorrectionSystemPrompt), std::string::npos);
  EXPECT_NE(sent.find("FIRST:\\n发给张三\\nSECOND:\\n不对，发给李四"), std::string::npos) << sent;
  EXPECT_FALSE(body.contains("tools"));

  server.push(http::testing::ScriptedResponse::json(401, R"({"error":{"message":"bad key"}})"));
  EXPECT_EQ(classify_correction(cfg, "a", "b", complete), std::nullopt);

  // Real replies in the forms models give, and a server error.
  const auto reply_saying = [](const std::string& content) {
    return http::testing::ScriptedResponse::json(
        200, nlohmann::json{{"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}, {"finish_reason", "stop"}}}},
                            {"usage", {{"prompt_tokens", 5}, {"completion_tokens", 3}, {"total_tokens", 8}}}}
                 .dump());
  };
  const struct {
    http::testing::ScriptedResponse reply;
    std::optional<CorrectionVerdict> verdict;
  } replies[] = {
      {reply_saying("Here: {\"correction\": true, \"confidence\": 0.93} done."), CorrectionVerdict{true, 0.93f}},
      {reply_saying("```json\n{\"correction\": false, \"confidence\": 0.8}\n```"), CorrectionVerdict{false, 0.8f}},
      {reply_saying("{\"correction\": true}"), CorrectionVerdict{true, 0.0f}},
      {reply_saying("{\"correction\": \"yes\", \"confidence\": 0.9}"), std::nullopt},
      {http::testing::ScriptedResponse::json(500, R"({"error":{"message":"down"}})"), std::nullopt},
  };
  for (const auto& r : replies) {
    server.push(r.reply);
    EXPECT_EQ(classify_correction(cfg, "a", "b", complete), r.verdict);
  }
}

// The caller waits a short while only: a reply held past its wait is no verdict for it.
TEST(CorrectionClassifierEndToEnd, AReplyHeldPastTheWaitIsNoVerdict) {
  ScopedLogCapture log;
  http::testing::ScriptedHttpServer server;
  auto gate = std::make_shared<http::testing::Gate>();
  auto held = http::testing::ScriptedResponse::json(
      200, R"({"choices":[{"message":{"role":"assistant","content":"{\"correction\":true,\"confidence\":0.9}"},)"
           R"("finish_reason":"stop"}],"usage":{"prompt_tokens":5,"completion_tokens":3,"total_tokens":8}})");
  held.before_head.push_back(http::testing::WaitFor{gate});
  server.push(held);
  const config::AiConfig cfg = client_testing::loopback_config(server);
  const auto judged = judge_correction_with_timeout(cfg, "a", "b", failover_correction_completion(client_testing::direct_transport()),
                                                    std::chrono::milliseconds(50));
  EXPECT_EQ(judged.verdict, 2);
  gate->open();
}

}  // namespace
}  // namespace zelt::provider
