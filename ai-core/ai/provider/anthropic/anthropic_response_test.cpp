#include "ai/provider/anthropic/anthropic_response.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace zelt::provider {
namespace {

using nlohmann::json;

TEST(AnthropicResponseTest, BlocksBecomeTextReasoningAndToolCalls) {
  const auto result = anthropic_parse_response(R"({"id":"msg_1","type":"message","role":"assistant",
    "content":[
      {"type":"thinking","thinking":"Let me look.","signature":"xyz"},
      {"type":"text","text":"Reading "},
      {"type":"tool_use","id":"toolu_1","name":"read_file","input":{"path":"a.txt"}},
      {"type":"redacted_thinking","data":"..."},
      {"type":"text","text":"now."},
      {"type":"tool_use","id":7,"name":"stat"}],
    "stop_reason":"tool_use",
    "usage":{"input_tokens":10,"cache_read_input_tokens":5,"cache_creation_input_tokens":3,"output_tokens":2}})");
  ASSERT_TRUE(result) << fmt_api_error(result.error());
  EXPECT_EQ(result->content, "Reading now.");
  EXPECT_EQ(result->reasoning_content, "Let me look.");
  EXPECT_EQ(result->finish_reason, "");
  EXPECT_EQ(result->usage, (TokenUsage{18, 2, 20, 5, 13}));
  EXPECT_EQ(result->tool_calls,
            (std::vector<ToolCall>{{"toolu_1", "function", {"read_file", R"({"path":"a.txt"})", "xyz"}},
                                   {"", "function", {"stat", "{}", std::nullopt}}}));

  const auto empty = anthropic_parse_response(R"({"content":[]})");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, CompletionResult{});

  const auto broken = anthropic_parse_response("{\"content\":");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, ApiError::Kind::Parse);
}

TEST(AnthropicResponseTest, UsageSumsSaturateAndLaterCountsReplaceEarlierOnes) {
  const struct {
    const char* usage;
    TokenUsage expected;
  } cases[] = {
      {R"({"input_tokens":10,"cache_read_input_tokens":5,"cache_creation_input_tokens":3,"output_tokens":2})",
       {18, 2, 20, 5, 13}},
      {R"({"output_tokens":7})", {0, 7, 7, 0, 0}},
      {R"({"input_tokens":4294967295,"cache_read_input_tokens":1,"output_tokens":4294967295})",
       {4294967295u, 4294967295u, 4294967295u, 1, 4294967295u}},
      {R"({"input_tokens":-1,"output_tokens":"3"})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.usage);
    EXPECT_EQ(anthropic_parse_usage(json::parse(c.usage)), c.expected);
  }

  auto counts = AnthropicUsageCounts::read(json::parse(R"({"input_tokens":25,"cache_read_input_tokens":100,"output_tokens":1})"));
  counts.merge(AnthropicUsageCounts::read(json::parse(R"({"output_tokens":15})")));
  EXPECT_EQ(counts.to_token_usage(), (TokenUsage{125, 15, 140, 100, 25}));
}

}  // namespace
}  // namespace zelt::provider
