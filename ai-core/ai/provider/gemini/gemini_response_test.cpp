#include "ai/provider/gemini/gemini_response.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/provider/provider_log.hpp"

namespace zelt::provider {
namespace {

using nlohmann::json;

TEST(GeminiResponseTest, FirstCandidateGivesReasoningTextAndCalls) {
  const auto result = gemini_parse_response(R"({
    "candidates":[
      {"content":{"role":"model","parts":[
        {"text":"a","thought":true},
        {"text":"b"},
        {"functionCall":{"name":"read","args":{"path":"x","n":2}},"thoughtSignature":"sig"},
        {"functionCall":{"name":"","args":{}},"text":"dropped with its call"},
        {"functionCall":{"name":"list","args":"{\"raw\":1}"},"text":" and c"},
        {"functionCall":{"name":"stat"}}]},
       "finishReason":"STOP"},
      {"content":{"parts":[{"text":"second candidate"}]}}],
    "usageMetadata":{"promptTokenCount":100,"cachedContentTokenCount":30,"candidatesTokenCount":20,"totalTokenCount":125}})");
  ASSERT_TRUE(result) << fmt_api_error(result.error());
  EXPECT_EQ(result->reasoning_content, "a");
  EXPECT_EQ(result->content, "b and c");
  EXPECT_EQ(result->finish_reason, "STOP");
  EXPECT_EQ(result->usage, (TokenUsage{100, 20, 125, 30, 70}));
  EXPECT_EQ(result->tool_calls,
            (std::vector<ToolCall>{{"call_0", "function", {"read", R"({"n":2,"path":"x"})", "sig"}},
                                   {"call_1", "function", {"list", R"({"raw":1})", std::nullopt}},
                                   {"call_2", "function", {"stat", "{}", std::nullopt}}}));
}

TEST(GeminiResponseTest, ThoughtAloneBecomesTheReplyAndTruncationWithTextIsNoError) {
  const auto thought_only = gemini_parse_response(
      R"({"candidates":[{"content":{"parts":[{"text":"only thinking","thought":true}]}}]})");
  ASSERT_TRUE(thought_only);
  EXPECT_EQ(thought_only->content, "only thinking");
  EXPECT_EQ(thought_only->reasoning_content, std::nullopt);
  EXPECT_EQ(thought_only->finish_reason, "STOP");
  EXPECT_EQ(thought_only->usage, TokenUsage{});

  const auto truncated = gemini_parse_response(
      R"({"candidates":[{"content":{"parts":[{"text":"half"}]},"finishReason":"MAX_TOKENS"}]})");
  ASSERT_TRUE(truncated);
  EXPECT_EQ(truncated->content, "half");
  EXPECT_EQ(truncated->finish_reason, "MAX_TOKENS");
}

TEST(GeminiResponseTest, AbnormalAnswersAreErrorsWithTheUsersText) {
  const struct {
    const char* body;
    ApiError::Kind kind;
    const char* text;  // display text; nullptr: only the kind is checked
  } cases[] = {
      {"not json", ApiError::Kind::Parse, nullptr},
      {R"({"promptFeedback":{"blockReason":"SAFETY"}})", ApiError::Kind::Other,
       "Gemini 提示被安全策略拦截: SAFETY。请修改输入后重试。"},
      {R"({"candidates":[]})", ApiError::Kind::Other, "API 返回空回复"},
      {R"({"candidates":[{"content":{"parts":[{"text":"x"}]},"finishReason":"SAFETY"}]})", ApiError::Kind::Other,
       "Gemini 回复被安全过滤器拦截（SAFETY）。请修改对话内容或降低系统指令的严格程度后重试。"},
      {R"({"candidates":[{"finishReason":"RECITATION"}]})", ApiError::Kind::Other,
       "Gemini 回复因版权内容引用被拦截（RECITATION）。请避免直接复制受版权保护的内容。"},
      {R"({"candidates":[{"content":{"parts":[]},"finishReason":"MAX_TOKENS"}]})", ApiError::Kind::Other,
       "Gemini 输出被 maxOutputTokens 截断，未产生有效内容。请增加 max_tokens 或缩短系统指令后重试。"},
      {R"({"candidates":[{"finishReason":"STOP"}],"usageMetadata":{"promptTokenCount":150000}})",
       ApiError::Kind::Other,
       "Gemini 返回空候选 (finishReason=STOP, promptTokens=150000)。输入上下文过长（promptTokenCount 偏高），建议减少工具结果或缩短对话历史。"},
      {R"({"candidates":[{}],"usageMetadata":{"promptTokenCount":20000}})", ApiError::Kind::Other,
       "Gemini 返回空候选 (finishReason=STOP, promptTokens=20000)。可能是上下文过长或请求格式问题，请缩短输入后重试。"},
      {R"({"candidates":[{}],"usageMetadata":{"promptTokenCount":20001}})", ApiError::Kind::Other,
       "Gemini 返回空候选 (finishReason=STOP, promptTokens=20001)。上下文较长，系统已尝试裁剪；若仍失败请发送 /compact 或新建话题。"},
      {R"({"candidates":[{}],"usageMetadata":{"promptTokenCount":100000}})", ApiError::Kind::Other,
       "Gemini 返回空候选 (finishReason=STOP, promptTokens=100000)。上下文较长，系统已尝试裁剪；若仍失败请发送 /compact 或新建话题。"},
      {R"({"candidates":[{"finishReason":"OTHER"}],"usageMetadata":{"promptTokenCount":100001}})",
       ApiError::Kind::Other,
       "Gemini 返回空候选 (finishReason=OTHER, promptTokens=100001)。输入上下文过长（promptTokenCount 偏高），建议减少工具结果或缩短对话历史。"},
      {R"({"candidates":[{"content":{"parts":[{"functionCall":{"name":""},"text":"hidden"}]}}]})",
       ApiError::Kind::Other,
       "Gemini 返回空候选 (finishReason=STOP, promptTokens=0)。可能是上下文过长或请求格式问题，请缩短输入后重试。"},
  };
  ScopedLogCapture log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto result = gemini_parse_response(c.body);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, c.kind);
    if (c.text) {
      EXPECT_EQ(fmt_api_error(result.error()), c.text);
    }
  }
  EXPECT_EQ(log.messages("ai.gemini"), std::vector<std::string>{"空回复诊断(原始响应): {\"candidates\":[]}"});
}

TEST(GeminiResponseTest, UsageCapsTheCacheAtThePrompt) {
  const struct {
    const char* usage;
    TokenUsage expected;
  } cases[] = {
      {R"({"promptTokenCount":100,"cachedContentTokenCount":30,"candidatesTokenCount":20,"totalTokenCount":125})",
       {100, 20, 125, 30, 70}},
      {R"({"promptTokenCount":100,"cachedContentTokenCount":130})", {100, 0, 0, 100, 0}},
      {R"({"promptTokenCount":4294967297,"candidatesTokenCount":-3,"totalTokenCount":2.5})", {1, 0, 0, 0, 1}},
      // Thinking is output: a 2.5 model's thoughts count with the candidates.
      {R"({"promptTokenCount":10,"candidatesTokenCount":5,"thoughtsTokenCount":40,"totalTokenCount":55})",
       {10, 45, 55, 0, 10}},
      {R"({"candidatesTokenCount":4294967295,"thoughtsTokenCount":2})", {0, 4294967295u, 0, 0, 0}},
      {R"({})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.usage);
    EXPECT_EQ(gemini_parse_usage(json::parse(c.usage)), c.expected);
  }
}

}  // namespace
}  // namespace zelt::provider
