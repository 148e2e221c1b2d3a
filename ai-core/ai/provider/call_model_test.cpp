#include "ai/provider/call_model.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace zelt::provider {
namespace {

using E = StreamEvent;

TEST(CallModel, UsageCountsReadLeniently) {
  const auto usage = parse_token_usage(nlohmann::json::parse(
      R"({"prompt_tokens":4294967297,"completion_tokens":-5,"total_tokens":2.5,
          "prompt_cache_hit_tokens":"7","prompt_cache_miss_tokens":9})"));
  EXPECT_EQ(usage, (TokenUsage{1, 0, 0, 0, 9}));
  const struct {
    const char* usage;
    TokenUsage read;
  } cached[] = {
      {R"({"prompt_tokens":100,"completion_tokens":5,"total_tokens":105,
           "prompt_tokens_details":{"cached_tokens":60}})",
       {100, 5, 105, 60, 40}},
      // The keys of their own win over the details.
      {R"({"prompt_tokens":100,"prompt_cache_hit_tokens":10,"prompt_cache_miss_tokens":90,
           "prompt_tokens_details":{"cached_tokens":60}})",
       {100, 0, 0, 10, 90}},
      {R"({"prompt_tokens":10,"prompt_tokens_details":{"cached_tokens":60}})", {10, 0, 0, 10, 0}},
      {R"({"prompt_tokens":10,"prompt_tokens_details":null})", {10, 0, 0, 0, 0}},
  };
  for (const auto& c : cached) {
    SCOPED_TRACE(c.usage);
    EXPECT_EQ(parse_token_usage(nlohmann::json::parse(c.usage)), c.read);
  }
  EXPECT_EQ(parse_token_usage(nlohmann::json()), TokenUsage{});
  EXPECT_EQ(parse_token_usage(nlohmann::json::array()), TokenUsage{});
  EXPECT_EQ(record::to_text_compact(TokenUsage{1, 2, 3, 4, 5}),
            R"({"prompt_tokens":1,"completion_tokens":2,"total_tokens":3,)"
            R"("prompt_cache_hit_tokens":4,"prompt_cache_miss_tokens":5})");
}

TEST(CallModel, ChatMessagesKeepTheirJsonForm) {
  const struct {
    const char* text;
    const char* written;
  } cases[] = {
      {R"({"role":"user","content":"hi"})", R"({"role":"user","content":"hi"})"},
      {R"({"role":"assistant","content":null,"tool_calls":[{"id":"c","type":"function",)"
       R"("function":{"name":"f","arguments":"{}","thought_signature":null}}]})",
       R"({"role":"assistant","tool_calls":[{"id":"c","type":"function",)"
       R"("function":{"name":"f","arguments":"{}"}}]})"},
      {R"({"role":"assistant","tool_calls":[]})", R"({"role":"assistant","tool_calls":[]})"},
      {R"({"role":"user","content":[{"type":"text","text":"a"}],"extra":1})",
       R"({"role":"user","content":[{"text":"a","type":"text"}]})"},  // parsed values sort keys
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto m = record::from_text<ChatMessage>(c.text);
    ASSERT_TRUE(m) << m.error().message;
    EXPECT_EQ(record::to_text_compact(*m), c.written);
  }
  const auto missing = record::from_text<ChatMessage>(
      R"({"role":"assistant","tool_calls":[{"id":"c","function":{"name":"f","arguments":""}}]})");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("missing field `type`"), std::string::npos);
}

TEST(CallModel, ResultAsEventsInTheirOrder) {
  StreamChannel out;
  std::atomic<bool> cancel{false};
  CompletionResult result;
  result.reasoning_content = "think";
  result.content = "answer";
  result.tool_calls = {ToolCall{"c1", "function", {"f", R"({"a":1})", "sig"}}};
  result.usage = TokenUsage{1, 2, 3, 0, 0};
  result.finish_reason = "tool_calls";
  emit_result_as_events(result, out, cancel);
  out.close();
  std::vector<StreamEvent> events;
  while (auto e = out.receive()) events.push_back(*e);
  EXPECT_EQ(events, (std::vector<StreamEvent>{{E::ReasoningDelta{"think"}},
                                              {E::TextDelta{"answer"}},
                                              {E::ToolCallDelta{"c1", "f", R"({"a":1})", "sig"}},
                                              {E::Usage{TokenUsage{1, 2, 3, 0, 0}}}}));

  StreamChannel only_calls;
  result.content = "";
  result.reasoning_content = "";
  emit_result_as_events(result, only_calls, cancel);
  EXPECT_EQ(only_calls.size(), 2u);

  StreamChannel cancelled;
  cancel = true;
  emit_result_as_events(result, cancelled, cancel);
  EXPECT_EQ(cancelled.try_receive(), (StreamEvent{E::Error{"已取消"}}));
  EXPECT_EQ(cancelled.size(), 0u);
}

TEST(CallModel, CollectorMergesFragmentsAndStopsAtTheFirstTerminalEvent) {
  StreamCollector c;
  const std::vector<StreamEvent> events = {
      {E::ReasoningDelta{"a"}},
      {E::TextDelta{"Hel"}},
      {E::ToolCallDelta{"c2", "second", "{", std::nullopt}},
      {E::ToolCallDelta{"c1", "first", "[1", "sig-1"}},
      {E::TextDelta{"lo"}},
      {E::ToolCallDelta{"c2", "ignored-name", "}", "skip_thought_signature_validator"}},
      {E::ToolCallDelta{"c1", "first", "]", ""}},
      {E::ReasoningDelta{"b"}},
      {E::Notice{"note"}},
      {E::FinishReason{"tool_calls"}},
      {E::Usage{TokenUsage{5, 6, 11, 0, 0}}},
      {E::TextDelta{"late"}},
      {E::Error{"after the end"}},
  };
  std::size_t taken = 0;
  for (const auto& e : events) {
    if (!c.add(e)) break;
    ++taken;
  }
  EXPECT_EQ(taken, 10u);
  EXPECT_EQ(c.text(), "Hello");
  EXPECT_EQ(c.reasoning(), "ab");
  ASSERT_EQ(c.tool_calls().size(), 2u);
  EXPECT_EQ(c.tool_calls()[0], (ToolCall{"c2", "function", {"second", "{}", std::nullopt}}));
  EXPECT_EQ(c.tool_calls()[1], (ToolCall{"c1", "function", {"first", "[1]", "sig-1"}}));
  EXPECT_EQ(c.finish_reason(), "tool_calls");
  EXPECT_EQ(c.usage(), (TokenUsage{5, 6, 11, 0, 0}));
  EXPECT_FALSE(c.error());
  EXPECT_EQ(c.notices(), std::vector<std::string>{"note"});
  EXPECT_FALSE(c.add(StreamEvent{E::TextDelta{"more"}}));
}

TEST(CallModel, DroppingTheStreamClosesItsChannel) {
  auto channel = std::make_shared<StreamChannel>();
  {
    CompletionStream stream(channel);
    EXPECT_TRUE(channel->send(StreamEvent{E::TextDelta{"x"}}));
  }
  EXPECT_FALSE(channel->send(StreamEvent{E::TextDelta{"y"}}));
}

}  // namespace
}  // namespace zelt::provider
