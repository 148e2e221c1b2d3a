#include "ai/provider/openai/openai_stream.hpp"

#include <gtest/gtest.h>

namespace zelt::provider {
namespace {

using E = StreamEvent;
using Late = OpenAiStreamDecoder::LateReasoning;

std::vector<StreamEvent> decode(const std::vector<std::string>& lines, Late late = Late::Forward,
                                OpenAiStreamDecoder* keep = nullptr) {
  OpenAiStreamDecoder local(late);
  OpenAiStreamDecoder& decoder = keep ? *keep : local;
  std::vector<StreamEvent> events;
  const OpenAiStreamDecoder::Emit emit = [&](StreamEvent&& e) {
    events.push_back(std::move(e));
    return true;
  };
  for (const auto& line : lines)
    if (decoder.take_line(line, emit) == OpenAiStreamDecoder::LineResult::Done) break;
  return events;
}

TEST(OpenAiStream, ResolvesToolCallIdsByIndex) {
  StreamToolCallTable table;
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(resolve_stream_tool_call(true, 0, "call_a", "read", table), (P{"call_a", "read"}));
  EXPECT_EQ(resolve_stream_tool_call(true, 0, "", "other", table), (P{"call_a", "read"}));
  EXPECT_EQ(resolve_stream_tool_call(true, 1, "", "grep", table), (P{"call_idx1", "grep"}));
  EXPECT_EQ(resolve_stream_tool_call(true, 1, "", "", table), (P{"call_idx1", "grep"}));
  EXPECT_EQ(resolve_stream_tool_call(true, 2, "", "", table), (P{"", ""}));
  EXPECT_EQ(resolve_stream_tool_call(false, 0, "", "lonely", table), (P{"", "lonely"}));
  EXPECT_EQ(resolve_stream_tool_call(false, 0, "call_x", "", table), (P{"call_x", ""}));
  EXPECT_EQ(table.size(), 2u);
}

TEST(OpenAiStream, LineRules) {
  const struct {
    const char* name;
    std::vector<std::string> lines;
    std::vector<StreamEvent> events;
  } cases[] = {
      {"only the end marker", {"data: [DONE]"}, {}},
      {"no space after the colon", {R"(data:{"choices":[{"delta":{"content":"x"}}]})", "data:[DONE]", "data: x"},
       {{E::TextDelta{"x"}}}},
      {"comments, events and blank lines",
       {": keep-alive", "event: message", "", "   ", R"(  data: {"choices":[{"delta":{"content":"x"}}]}  )"},
       {{E::TextDelta{"x"}}}},
      {"unparsable data", {"data: {oops", R"(data: {"choices":[{"delta":{"content":""}}]})"},
       {{E::TextDelta{""}}}},
      {"order within a chunk",
       {R"(data: {"choices":[{"delta":{"reasoning_content":"r","content":"t"},"finish_reason":"stop"}],)"
        R"("usage":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3}})"},
       {{E::ReasoningDelta{"r"}}, {E::TextDelta{"t"}}, {E::FinishReason{"stop"}},
        {E::Usage{TokenUsage{1, 2, 3, 0, 0}}}}},
      {"usage null does not end the reply",
       {R"(data: {"choices":[{"delta":{"content":"a"}}],"usage":null})",
        R"(data: {"choices":[{"delta":{"content":"b"}}],"usage":null})"},
       {{E::TextDelta{"a"}}, {E::TextDelta{"b"}}}},
      {"lines after the end marker are not read",
       {"data: [DONE]", R"(data: {"choices":[{"delta":{"content":"x"}}]})"}, {}},
      {"tool-call fragments completed by index",
       {R"(data: {"choices":[{"delta":{"tool_calls":[{"index":0,"id":"call_1","function":{"name":"read","arguments":""}}]}}]})",
        R"(data: {"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"{\"p\":"}}]}}]})",
        R"(data: {"choices":[{"delta":{"tool_calls":[{"index":1,"function":{"name":"grep","arguments":"{}"}},{"index":0,"function":{"arguments":"1}"}}]}}]})",
        R"(data: {"choices":[{"delta":{"tool_calls":[{"index":7,"function":{"arguments":"lost"}}]}}]})"},
       {{E::ToolCallDelta{"call_1", "read", "", std::nullopt}},
        {E::ToolCallDelta{"call_1", "read", "{\"p\":", std::nullopt}},
        {E::ToolCallDelta{"call_idx1", "grep", "{}", std::nullopt}},
        {E::ToolCallDelta{"call_1", "read", "1}", std::nullopt}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.lines), c.events);
  }
}

TEST(OpenAiStream, LateReasoningIsDroppedWhenNoEffortWasAsked) {
  const std::vector<std::string> lines = {
      R"(data: {"choices":[{"delta":{"reasoning_content":"early"}}]})",
      R"(data: {"choices":[{"delta":{"content":""}}]})",
      R"(data: {"choices":[{"delta":{"reasoning_content":"still early"}}]})",
      R"(data: {"choices":[{"delta":{"content":"text"}}]})",
      R"(data: {"choices":[{"delta":{"reasoning_content":"late"}}]})",
  };
  OpenAiStreamDecoder decoder(Late::Drop);
  EXPECT_EQ(decode(lines, Late::Drop, &decoder),
            (std::vector<StreamEvent>{{E::ReasoningDelta{"early"}}, {E::TextDelta{""}},
                                      {E::ReasoningDelta{"still early"}}, {E::TextDelta{"text"}}}));
  EXPECT_TRUE(decoder.received_delta());
  EXPECT_FALSE(decoder.usage_seen());
  EXPECT_EQ(decode(lines, Late::Forward).size(), 5u);
}

}  // namespace
}  // namespace zelt::provider
