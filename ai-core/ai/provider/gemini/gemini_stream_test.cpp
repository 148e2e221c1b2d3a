#include "ai/provider/gemini/gemini_stream.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "ai/provider/provider_log.hpp"

namespace zelt::provider {
namespace {

using E = StreamEvent;

// Feeds `lines` to a fresh decoder and gives the events it sent.
std::vector<StreamEvent> decode(const std::vector<std::string>& lines, TokenUsage* usage = nullptr) {
  GeminiStreamDecoder decoder;
  std::vector<StreamEvent> events;
  for (const auto& line : lines)
    EXPECT_TRUE(decoder.take_line(line, [&](StreamEvent&& e) {
      events.push_back(std::move(e));
      return true;
    }));
  if (usage) *usage = decoder.usage();
  return events;
}

TEST(GeminiStreamTest, FinishReasonsMapToAnEventAndANotice) {
  const struct {
    const char* reason;
    GeminiStreamFinish expected;
  } cases[] = {
      {"STOP", {}},
      {"FINISH_REASON_UNSPECIFIED", {}},
      {"", {}},
      {"SAFETY", {"content_filter", "⚠ Gemini 因安全策略中止（SAFETY）"}},
      {"RECITATION", {"content_filter", "⚠ Gemini 因复述策略中止（RECITATION）"}},
      {"MAX_TOKENS", {"length", "⚠ Gemini 输出达到上限被截断（maxOutputTokens）—— 本轮并非正常结束"}},
      {"OTHER", {"OTHER", "⚠ Gemini 流式结束原因异常（非正常结束），详见日志"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    EXPECT_EQ(gemini_stream_finish(c.reason), c.expected);
  }
}

TEST(GeminiStreamTest, ChunksBecomeEventsInOrder) {
  ScopedLogCapture log;
  TokenUsage usage;
  const auto events = decode(
      {
          R"(data: {"candidates":[{"content":{"parts":[{"text":"plan","thought":true}]}}]})",
          "",
          R"(data: {"candidates":[{"content":{"parts":[{"text":"Hello"},{"text":""}]}}],"usageMetadata":{"promptTokenCount":5}})",
          R"(data:{"candidates":[{"content":{"parts":[{"text":"no blank after the colon"}]}}]})",
          R"(event: message)",
          R"(data: {"candidates":[{"content":{"parts":[{"functionCall":{"name":"read","args":{"p":1}},"thoughtSignature":"s1"}]}},
                                  {"content":{"parts":[{"text":"pre","functionCall":{"name":"list","args":"{}"}}]}}]})",
          R"(data: {"candidates":[{"content":{"parts":[{"functionCall":{"name":""}}]},"finishReason":"SAFETY"}]})",
          R"(data: {not json)",
          R"(data: {"usageMetadata":{"promptTokenCount":7,"candidatesTokenCount":3,"totalTokenCount":10}})",
          R"(data: {"usageMetadata":{"promptTokenCount":8,"candidatesTokenCount":4,"totalTokenCount":12}})",
      },
      &usage);
  EXPECT_EQ(events, (std::vector<StreamEvent>{
                        {E::ReasoningDelta{"plan"}},
                        {E::TextDelta{"Hello"}},
                        {E::TextDelta{"no blank after the colon"}},
                        {E::ToolCallDelta{"call_0", "read", R"({"p":1})", "s1"}},
                        {E::TextDelta{"pre"}},
                        {E::ToolCallDelta{"call_1", "list", "{}", std::nullopt}},
                        {E::FinishReason{"content_filter"}},
                        {E::Notice{"⚠ Gemini 因安全策略中止（SAFETY）"}},
                    }));
  EXPECT_EQ(usage, (TokenUsage{8, 4, 12, 0, 8}));
  EXPECT_EQ(log.messages("ai.gemini"),
            (std::vector<std::string>{"流式结束原因：SAFETY", "流式 SSE 解析失败: {not json"}));
}

TEST(GeminiStreamTest, AGoneConsumerStopsTheDecoder) {
  GeminiStreamDecoder decoder;
  EXPECT_FALSE(decoder.take_line(R"(data: {"candidates":[{"content":{"parts":[{"text":"x"}]}}]})",
                                 [](StreamEvent&&) { return false; }));
}

}  // namespace
}  // namespace zelt::provider
