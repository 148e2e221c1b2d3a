#include "ai/provider/openai/openai_response.hpp"

#include <gtest/gtest.h>

#include "ai/provider/provider_log.hpp"

namespace zelt::provider {
namespace {

TEST(OpenAiResponse, ReadsAWholeReply) {
  const auto result = openai_parse_response(R"({
    "choices":[{"message":{"role":"assistant","content":"Hello","reasoning_content":"think",
      "tool_calls":[{"id":"c1","type":"function","function":{"name":"read","arguments":"{\"p\":1}"}},
                    {"id":"c2","type":"function","function":{"name":"","arguments":"{}"}}]},
      "finish_reason":"tool_calls"}],
    "usage":{"prompt_tokens":3,"completion_tokens":4,"total_tokens":7}})");
  ASSERT_TRUE(result) << fmt_api_error(result.error());
  EXPECT_EQ(result->content, "Hello");
  EXPECT_EQ(result->reasoning_content, "think");
  ASSERT_EQ(result->tool_calls.size(), 1u);
  EXPECT_EQ(result->tool_calls[0], (ToolCall{"c1", "function", {"read", R"({"p":1})", {}}}));
  EXPECT_EQ(result->finish_reason, "tool_calls");
  EXPECT_EQ(result->usage, (TokenUsage{3, 4, 7, 0, 0}));
}

TEST(OpenAiResponse, FailuresAndDefaults) {
  const struct {
    const char* name;
    const char* body;
    std::optional<ApiError::Kind> error;
    std::string shown;
  } cases[] = {
      {"not JSON", "<html>", ApiError::Kind::Parse, ""},
      {"error object", R"({"error":{"code":"rate","message":"later"}})", ApiError::Kind::Other, "rate: later"},
      {"error null", R"({"error":null,"choices":[]})", ApiError::Kind::Other, ": 未知错误"},
      {"error with a numeric code", R"({"error":{"code":500}})", ApiError::Kind::Other, ": 未知错误"},
      {"no message", R"({"choices":[]})", ApiError::Kind::Parse, "解析错误: 响应中无 choices[0].message"},
  };
  ScopedLogCapture log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = openai_parse_response(c.body);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, *c.error);
    if (!c.shown.empty()) {
      EXPECT_EQ(fmt_api_error(result.error()), c.shown);
    }
  }

  const auto plain = openai_parse_response(R"({"choices":[{"message":{"content":"x",)"
                                           R"("reasoning_content":"","tool_calls":"bad"}}]})");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->finish_reason, "stop");
  EXPECT_FALSE(plain->reasoning_content);
  EXPECT_TRUE(plain->tool_calls.empty());
  EXPECT_EQ(plain->usage, TokenUsage{});

  const auto malformed = openai_parse_response(
      R"({"choices":[{"message":{"content":"x","tool_calls":[{"id":"a","type":"function",)"
      R"("function":{"name":"ok","arguments":"{}"}},{"id":"b"}]}}]})");
  ASSERT_TRUE(malformed);
  EXPECT_TRUE(malformed->tool_calls.empty());  // one bad call voids the list
}

TEST(OpenAiResponse, EmptyContentIsWarnedAboutWithTheReplyShape) {
  ScopedLogCapture log;
  const auto result = openai_parse_response(
      R"({"choices":[{"message":{"content":null,"reasoning_content":"思考",)"
      R"("tool_calls":[{"id":"a","type":"function","function":{"name":"f","arguments":"{}"}},)"
      R"({"id":"b","type":"function","function":{"name":"g","arguments":"{}"}}]}}]})");
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->content);
  EXPECT_EQ(result->tool_calls.size(), 2u);
  const auto lines = log.messages(kLogProvider);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with(
      "API 返回空 content：finish_reason=(无该字段) · reasoning=2 字符 · tool_calls=2 · 完整响应: {"));
}

TEST(OpenAiResponse, LoggedBodiesAreBounded) {
  ScopedLogCapture log;
  const std::string body = R"({"choices":[{"message":{"content":"   "}}],"pad":")" +
                           std::string(5000, 'x') + "\"}";
  ASSERT_TRUE(openai_parse_response(body));
  const auto lines = log.messages(kLogProvider);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_LT(lines[0].size(), 500u);
}

}  // namespace
}  // namespace zelt::provider
